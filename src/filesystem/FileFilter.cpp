/*
 * Tests one item against the single condition held in the filter's variant, and tells whether two
 * filters are of the same kind. Both go by the variant's active alternative, so a new payload type
 * needs its own lambda in passes or the visit will not compile.
 */
#include "filesystem/FileFilter.h"

#include "filesystem/FileItem.h"

namespace {

// Merges several lambdas into one object, whose overloads let std::visit pick by payload type.
template<class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

bool FileFilter::passes(const FileItem &item) const
{
    return std::visit(Overloaded{
                          [&](const FileType &f) { return item.kind == f.kind; },
                          [&](const SizeRange &f) { return f.min <= item.size && item.size <= f.max; },
                          [&](const DateRange &f) {
                              return f.start <= item.dateModified && item.dateModified <= f.end;
                          },
                          [&](const ShowHidden &f) { return f.show || !item.isHidden; },
                          [&](const SearchText &f) {
                              // QString::toLower is the full Unicode mapping, independent of the locale.
                              return f.text.isEmpty() || item.name.toLower().contains(f.text.toLower());
                          },
                      },
                      m_payload);
}

bool FileFilter::isSameKind(const FileFilter &a, const FileFilter &b)
{
    if (a.filterCase() != b.filterCase())
        return false;
    // The cases are equal by now, so b holds a FileType whenever a does. Two size ranges count as
    // the same kind whatever their bounds.
    if (const FileType *typeA = a.as<FileType>())
        return typeA->kind == b.as<FileType>()->kind;
    return true;
}
