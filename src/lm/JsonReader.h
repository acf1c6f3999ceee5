#pragma once

#include <simdjson.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lm {

// The JSON of a model's files (tokenizer.json, tokenizer_config.json, config.json), read with
// every string kept byte for byte: a vocabulary's "\ufeff" token written raw must stay itself,
// which Qt's reader does not promise. simdjson, because a tokenizer.json can be 30 MB.
// Values are views into the reader and live as long as it does.
class JsonReader {
public:
    // A value that may be missing (a key the object does not have), so lookups chain like
    // `root.value("model").value("vocab")` and the reader's callers test once.
    class Value {
    public:
        Value() = default;
        explicit Value(simdjson::dom::element e) : m_element(e), m_present(true) {}

        bool isMissing() const { return !m_present; }
        bool isNull() const { return m_present && m_element.is_null(); }
        bool isMissingOrNull() const { return !m_present || m_element.is_null(); }
        bool isString() const { return m_present && m_element.is_string(); }
        bool isBool() const { return m_present && m_element.is_bool(); }
        bool isNumber() const { return m_present && m_element.is_number(); }
        bool isObject() const { return m_present && m_element.is_object(); }
        bool isArray() const { return m_present && m_element.is_array(); }

        // The member `key` of an object; missing for other values.
        Value value(std::string_view key) const;
        bool contains(std::string_view key) const { return !value(key).isMissing(); }
        // The text of a string, the fallback for anything else.
        std::string_view stringView(std::string_view fallback = {}) const;
        std::string string(std::string_view fallback = {}) const { return std::string(stringView(fallback)); }
        bool toBool(bool fallback) const;
        double toDouble(double fallback) const;
        // Whole numbers only; a fraction or a value out of range gives the fallback.
        int64_t toInt(int64_t fallback) const;

        // An array's elements or an object's members in file order; empty for other values.
        template <typename F> void forEachItem(F &&f) const
        {
            simdjson::dom::array array;
            if (m_present && m_element.get_array().get(array) == simdjson::SUCCESS)
                for (simdjson::dom::element e : array)
                    f(Value(e));
        }
        template <typename F> void forEachMember(F &&f) const
        {
            simdjson::dom::object object;
            if (m_present && m_element.get_object().get(object) == simdjson::SUCCESS)
                for (simdjson::dom::key_value_pair member : object)
                    f(member.key, Value(member.value));
        }
        std::vector<Value> items() const; // an array's elements; empty for other values
        size_t size() const;              // elements or members; 0 for other values

    private:
        simdjson::dom::element m_element;
        bool m_present = false;
    };

    // False with `error` set when the file cannot be read, is larger than `maxBytes` or is not JSON.
    bool readFile(const std::filesystem::path &path, size_t maxBytes, std::string &error);
    bool read(std::string_view json, std::string &error);

    Value root() const { return m_root; }

private:
    bool parse(const simdjson::padded_string &json, std::string &error);
    simdjson::dom::parser m_parser;
    Value m_root;
};

} // namespace lm
