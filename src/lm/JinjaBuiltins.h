#pragma once

#include "lm/JinjaSyntax.h"

#include <string>
#include <string_view>

namespace lm::jinja {

class JinjaRenderer;
struct JinjaArgs;

// One filter, test, function or method of the template language. The table of them is the one
// list of names the engine knows: the parser refuses any other name and the renderer calls
// through it, so a built-in is added in one place.
struct JinjaBuiltin {
    enum class Kind { Filter, Test, Function, Method };
    // `subject` is the filtered or tested value or the method's object (nothing for a function);
    // a test answers a bool. `name` is the name called, for built-ins that serve several.
    using Call = JinjaValue (*)(JinjaRenderer &renderer, const std::string &name, const JinjaValue &subject,
                                const JinjaArgs &args, const Expr &call);
    std::string_view name;
    Kind kind;
    Call call;
};

// nullptr when the engine has no such built-in.
const JinjaBuiltin *findBuiltin(JinjaBuiltin::Kind kind, std::string_view name);

} // namespace lm::jinja
