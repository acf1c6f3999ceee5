/*
 * Parses JSON text with simdjson and answers lookups on the result, where an absent key gives a
 * missing value and a wrong type gives a fallback. readFile() and read() both bring the text into
 * simdjson's padded form and hand it to parse(), which keeps the root element. Lookups start from
 * that root. Each Value points into the parser's memory, so parsing again makes earlier values
 * unusable.
 */
#include "lm/JsonReader.h"

#include <cmath>
#include <system_error>

namespace lm {

JsonReader::Value JsonReader::Value::value(std::string_view key) const
{
    simdjson::dom::object object;
    if (!m_present || m_element.get_object().get(object) != simdjson::SUCCESS)
        return {};
    // A key written twice means its last value, as Python's reader (the published tools') and
    // Qt's take it; simdjson's own lookup would give the first.
    Value found;
    // The loop runs to the end instead of stopping at a match, so a lookup costs a pass over the
    // whole object; {"a":1,"a":2} gives 2 for a.
    for (simdjson::dom::key_value_pair member : object)
        if (member.key == key)
            found = Value(member.value);
    return found;
}

std::string_view JsonReader::Value::stringView(std::string_view fallback) const
{
    std::string_view text;
    if (!isString() || m_element.get_string().get(text) != simdjson::SUCCESS)
        return fallback;
    return text;
}

bool JsonReader::Value::toBool(bool fallback) const
{
    bool b = fallback;
    if (!isBool() || m_element.get_bool().get(b) != simdjson::SUCCESS)
        return fallback;
    return b;
}

double JsonReader::Value::toDouble(double fallback) const
{
    double d = fallback;
    if (!isNumber() || m_element.get_double().get(d) != simdjson::SUCCESS)
        return fallback;
    return d;
}

int64_t JsonReader::Value::toInt(int64_t fallback) const
{
    if (!isNumber())
        return fallback;
    int64_t i = 0;
    if (m_element.get_int64().get(i) == simdjson::SUCCESS)
        return i;
    // Written as 3.0: a whole number still.
    double d = 0;
    // Whole numbers up to 9.0e15 lie below 2^53, where a double holds each integer exactly: 3.0
    // gives 3, while 3.5 and 1e16 give the fallback.
    if (m_element.get_double().get(d) != simdjson::SUCCESS || !std::isfinite(d) || d != std::floor(d) ||
        std::fabs(d) > 9.0e15)
        return fallback;
    return static_cast<int64_t>(d);
}

std::vector<JsonReader::Value> JsonReader::Value::items() const
{
    std::vector<Value> out;
    out.reserve(isArray() ? size() : 0);
    forEachItem([&](Value v) { out.push_back(v); });
    return out;
}

size_t JsonReader::Value::size() const
{
    simdjson::dom::array array;
    if (m_element.get_array().get(array) == simdjson::SUCCESS)
        return array.size();
    simdjson::dom::object object;
    if (m_element.get_object().get(object) == simdjson::SUCCESS)
        return object.size();
    return 0;
}

bool JsonReader::readFile(const std::filesystem::path &path, size_t maxBytes, std::string &error)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot read " + path.string() + ": " + ec.message();
        return false;
    }
    // Checked before loading, so an oversized file costs no memory.
    if (size > maxBytes) {
        error = path.string() + " is too large";
        return false;
    }
    simdjson::padded_string bytes;
    if (simdjson::padded_string::load(path.string()).get(bytes) != simdjson::SUCCESS) {
        error = "cannot read " + path.string();
        return false;
    }
    // The parser copies strings into its own storage, so the values outlive `bytes`.
    return parse(bytes, error);
}

bool JsonReader::read(std::string_view json, std::string &error)
{
    // simdjson reads a little past the end of the text, hence the padded copy.
    return parse(simdjson::padded_string(json), error);
}

bool JsonReader::parse(const simdjson::padded_string &json, std::string &error)
{
    simdjson::dom::element root;
    const simdjson::error_code code = m_parser.parse(json).get(root);
    if (code != simdjson::SUCCESS) {
        error = std::string("not valid JSON (") + simdjson::error_message(code) + ")";
        return false;
    }
    m_root = Value(root);
    return true;
}

} // namespace lm
