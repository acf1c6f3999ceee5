#include "git/GitIndexFingerprint.h"

#include "git/LibGit2Error.h"

#include <QCryptographicHash>

#include <git2.h>

#include <cstring>

QByteArray GitIndexFingerprint::read(const GitRepository &repository)
{
    GitRepository::Handle handle = repository.handle();
    git_index *index = nullptr;
    LibGit2Error::check(git_repository_index(&index, handle));
    // The git program changes the index behind libgit2's back; read what is on disk.
    const int code = git_index_read(index, 1);
    if (code < 0) {
        git_index_free(index);
        LibGit2Error::check(code);
    }
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const size_t count = git_index_entrycount(index);
    for (size_t i = 0; i < count; ++i) {
        const git_index_entry *entry = git_index_get_byindex(index, i);
        if (!entry)
            continue;
        // The path with its terminating NUL, so "ab"+"c" never reads as "a"+"bc".
        digest.addData(QByteArrayView(entry->path, qsizetype(std::strlen(entry->path)) + 1));
        const quint32 fields[] = {quint32(GIT_INDEX_ENTRY_STAGE(entry)), entry->mode};
        digest.addData(QByteArrayView(reinterpret_cast<const char *>(fields), sizeof fields));
        digest.addData(QByteArrayView(reinterpret_cast<const char *>(entry->id.id), GIT_OID_RAWSZ));
    }
    git_index_free(index);
    return digest.result();
}
