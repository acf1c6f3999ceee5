#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lm {

// A value of the chat-template language, with Python's rules for truth, equality and printing
// (templates are written for Python's Jinja). Lists and mappings are shared; mappings keep the
// order in which their keys were set. A namespace() is a mapping whose attributes may be set.
class JinjaValue {
public:
    struct Undefined {};
    struct None {};
    struct Function {
        std::string name;
    };
    using List = std::vector<JinjaValue>;
    // Lists and mappings nest at most this deep: deeper values are refused when made (with
    // std::length_error), so printing, comparing and freeing them never exhausts the stack.
    static constexpr int maxNesting = 100;

    struct Dict {
        std::vector<std::pair<std::string, JinjaValue>> items;
        bool isNamespace = false;
        int nesting = 1;
        const JinjaValue *find(std::string_view key) const;
        void set(const std::string &key, JinjaValue value);
    };

    JinjaValue() = default;
    JinjaValue(None) : m_v(None{}) {}
    JinjaValue(bool b) : m_v(b) {}
    JinjaValue(int64_t i) : m_v(i) {}
    JinjaValue(int i) : m_v(static_cast<int64_t>(i)) {}
    JinjaValue(double f) : m_v(f) {}
    JinjaValue(std::string s) : m_v(std::move(s)) {}
    JinjaValue(const char *s) : m_v(std::string(s)) {}
    JinjaValue(Function f) : m_v(std::move(f)) {}
    static JinjaValue list(List items = {});
    // A list that prints as a Python tuple, as pairs from items() do.
    static JinjaValue tuple(List items);
    static JinjaValue dict(bool isNamespace = false);

    bool isUndefined() const { return std::holds_alternative<Undefined>(m_v); }
    bool isNone() const { return std::holds_alternative<None>(m_v); }
    bool isBool() const { return std::holds_alternative<bool>(m_v); }
    bool isInt() const { return std::holds_alternative<int64_t>(m_v); }
    bool isFloat() const { return std::holds_alternative<double>(m_v); }
    bool isNumber() const { return isInt() || isFloat() || isBool(); }
    bool isString() const { return std::holds_alternative<std::string>(m_v); }
    bool isList() const { return std::holds_alternative<std::shared_ptr<List>>(m_v); }
    bool isDict() const { return std::holds_alternative<std::shared_ptr<Dict>>(m_v); }
    bool isFunction() const { return std::holds_alternative<Function>(m_v); }
    bool isTuple() const { return m_tuple; }
    int nesting() const; // 0 for scalars

    bool boolean() const { return std::get<bool>(m_v); }
    int64_t integer() const; // bools and ints
    double number() const;   // bools, ints and floats
    const std::string &string() const { return std::get<std::string>(m_v); }
    const List &items() const { return *std::get<std::shared_ptr<List>>(m_v); }
    List &items() { return *std::get<std::shared_ptr<List>>(m_v); }
    const Dict &mapping() const { return *std::get<std::shared_ptr<Dict>>(m_v); }
    Dict &mapping() { return *std::get<std::shared_ptr<Dict>>(m_v); }
    const Function &function() const { return std::get<Function>(m_v); }

    bool truthy() const;
    bool equals(const JinjaValue &other) const;
    // Python's str(): what {{ value }} writes. Undefined writes nothing.
    std::string toString() const;
    // Python's repr(), used inside printed lists and mappings.
    std::string repr() const;
    // JSON as Python's json.dumps(ensure_ascii=False) writes it; indent < 0 for one line. A
    // namespace cannot be written (std::invalid_argument), as in Python.
    std::string toJson(int indent) const;
    std::string typeName() const;
    // Python's `text % arguments` for a string: a tuple gives the arguments in order, a mapping
    // serves %(name)s, anything else is the one argument. Conversions s r d i f F e E g G x X o c
    // and %% with flags, width and precision; a mismatch throws std::invalid_argument with
    // Python's message.
    std::string percentFormat(const JinjaValue &arguments) const;

private:
    void toJsonInto(std::string &out, int indent, int depth) const;
    std::variant<Undefined, None, bool, int64_t, double, std::string, std::shared_ptr<List>, std::shared_ptr<Dict>,
                 Function>
        m_v;
    bool m_tuple = false;
    int m_nesting = 0; // of a list
};

} // namespace lm
