#pragma once

#include "lm/JinjaSyntax.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace lm::jinja {

using Node = JinjaTemplate::Node;

// Arguments of a call, filter or test, evaluated.
struct JinjaArgs {
    std::vector<JinjaValue> positional;
    std::vector<std::pair<std::string, JinjaValue>> named;
    // The argument at `index`, or the one named `name`; nullptr when neither was given.
    const JinjaValue *get(size_t index, const char *name) const
    {
        if (index < positional.size())
            return &positional[index];
        for (const auto &[k, v] : named)
            if (k == name)
                return &v;
        return nullptr;
    }
};

enum class Flow { Normal, Break, Continue };

// Runs a syntax tree with Python's rules for values, writing into `out`; filters, tests,
// functions and methods come from the built-ins' table. Every step is paid for from a fixed
// budget, so a hostile template stops with an error instead of hanging. Throws TemplateError.
class JinjaRenderer {
public:
    JinjaRenderer(const JinjaTemplate::Context &context, std::string &out);

    Flow exec(const Node &n);
    JinjaValue eval(const Expr &e);

    // What the built-ins call back for.
    const JinjaTemplate::Context &context() const { return m_context; }
    void spend(int64_t units);
    JinjaValue::List iterate(const JinjaValue &v) const;
    // Counts one more namespace() and answers the count.
    int countNamespace() { return ++m_namespaces; }
    static std::string describe(const Expr &e);
    static JinjaValue getAttribute(const JinjaValue &obj, const std::string &name);
    static bool contains(const JinjaValue &container, const JinjaValue &item);
    static bool compare(const std::string &op, const JinjaValue &a, const JinjaValue &b);
    // Through the built-ins' table; an unknown name is an error.
    JinjaValue callMethod(const JinjaValue &obj, const std::string &name, const JinjaArgs &args, const Expr &e);
    JinjaValue callFunction(const std::string &name, const JinjaArgs &args);
    bool test(const std::string &name, const JinjaValue &v, const JinjaArgs &args);
    JinjaValue filter(const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &e);

private:
    void write(const std::string &s);
    JinjaValue lookup(const std::string &name) const;
    Flow execFor(const Node &n);
    // The targets of a `for` or `set` (`a`, or `a, b` unpacking a sequence) in the innermost scope.
    void bind(const Node &n, JinjaValue item);
    static int64_t normIndex(int64_t i, int64_t size) { return i < 0 ? i + size : i; }
    static JinjaValue getItem(const JinjaValue &obj, const JinjaValue &key);
    JinjaValue slice(const JinjaValue &obj, const Expr &e);
    static void requireNumbers(const JinjaValue &a, const JinjaValue &b, const std::string &op);
    static void requireDefined(const JinjaValue &v, const Expr &e);
    JinjaValue binaryOp(const Expr &e);
    JinjaArgs evalArgs(const Expr &e, size_t skip);

    const JinjaTemplate::Context &m_context;
    std::string &m_out;
    std::vector<std::unordered_map<std::string, JinjaValue>> m_scopes;
    int64_t m_work = 0;
    int m_namespaces = 0;
};

} // namespace lm::jinja
