/*
 * Builds JSON text whose object members follow the byte order of their keys' UTF-8 form, so equal
 * content encodes to equal bytes. Values are put together through the factory functions; sorting
 * and the removal of duplicate keys happen when an object is made, so write() only walks the
 * finished tree and appends to one buffer. encode() starts that walk and turns its one failure, a
 * number that is not finite, into an error. Separately, carryMemberChanges() works on finished
 * JSON text: small scanners cut objects into raw member slices, and the difference between two
 * texts is applied to a third.
 */
#include "sync/SortedJson.h"

#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <map>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vorlen {

namespace {

const char hexDigits[] = "0123456789abcdef";

// A string literal, written straight into the output: the capture encodes
// every new record and every envelope, so this is the writer's hot path.
// Text outside ASCII is written as UTF-8; a lone surrogate, which has no
// UTF-8 form, is written as its escape so that it reads back as the same text.
void appendString(QByteArray& out, QStringView text)
{
    // At most six bytes per UTF-16 unit (an escape), and the quotes.
    const qsizetype start = out.size();
    out.resize(start + text.size() * 6 + 2);
    // Taken after the resize, which may move the buffer. From here bytes go through the raw
    // pointer without bounds checks, so no branch may write more than six bytes per unit.
    char* cursor = out.data() + start;
    *cursor++ = '"';
    const char16_t* units = text.utf16();
    const qsizetype count = text.size();
    for (qsizetype index = 0; index < count; ++index) {
        const char16_t unit = units[index];
        if (unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\' && unit != u'/') {
            *cursor++ = char(unit);
            continue;
        }
        const auto escape = [&](char letter) {
            *cursor++ = '\\';
            *cursor++ = letter;
        };
        // Each `continue` here goes on with the loop over the units, as a switch has no `continue`
        // of its own.
        switch (unit) {
        case u'"': escape('"'); continue;
        case u'\\': escape('\\'); continue;
        case u'/': escape('/'); continue;
        case u'\b': escape('b'); continue;
        case u'\f': escape('f'); continue;
        case u'\n': escape('n'); continue;
        case u'\r': escape('r'); continue;
        case u'\t': escape('t'); continue;
        default: break;
        }
        char32_t point = unit;
        // A valid pair uses up two units, hence the extra step of `index`. D83D DE00 becomes
        // U+1F600 and is written as F0 9F 98 80.
        if (QChar::isHighSurrogate(unit) && index + 1 < count && QChar::isLowSurrogate(units[index + 1]))
            point = QChar::surrogateToUcs4(unit, units[++index]);
        if (point < 0x20 || QChar::isSurrogate(point)) {
            const char digits[] = { '\\', 'u', hexDigits[(point >> 12) & 0xF], hexDigits[(point >> 8) & 0xF],
                hexDigits[(point >> 4) & 0xF], hexDigits[point & 0xF] };
            cursor = std::copy(std::begin(digits), std::end(digits), cursor);
        } else if (point < 0x800) {
            *cursor++ = char(0xC0 | (point >> 6));
            *cursor++ = char(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            *cursor++ = char(0xE0 | (point >> 12));
            *cursor++ = char(0x80 | ((point >> 6) & 0x3F));
            *cursor++ = char(0x80 | (point & 0x3F));
        } else {
            *cursor++ = char(0xF0 | (point >> 18));
            *cursor++ = char(0x80 | ((point >> 12) & 0x3F));
            *cursor++ = char(0x80 | ((point >> 6) & 0x3F));
            *cursor++ = char(0x80 | (point & 0x3F));
        }
    }
    *cursor++ = '"';
    // Cuts off the part of the worst-case reservation that was not used.
    out.truncate(cursor - out.constData());
}

// Base64 text needs no escape but its solidus.
void appendBase64(QByteArray& out, const QByteArray& text)
{
    out.append('"');
    qsizetype from = 0;
    for (qsizetype slash = text.indexOf('/'); slash >= 0; slash = text.indexOf('/', from)) {
        out.append(text.constData() + from, slash - from);
        out.append("\\/", 2);
        from = slash + 1;
    }
    out.append(text.constData() + from, text.size() - from);
    out.append('"');
}

// Returns false for NaN and the infinities, which JSON cannot express, and then appends nothing.
bool appendNumber(QByteArray& out, double value)
{
    if (!std::isfinite(value))
        return false;
    // Negative zero compares equal to zero too, so both are written as 0 and not as two different
    // texts.
    if (value == 0) {
        out.append('0');
        return true;
    }
    char buffer[32];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // double, whatever the locale. A whole value such as 5.0 comes out as 5, just like the
    // integer.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
    return true;
}

void appendInteger(QByteArray& out, qint64 value)
{
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// Code point order over UTF-16: surrogates (pairs beyond U+FFFF) come after
// every unit from U+E000 up, as their UTF-8 bytes do.
char32_t codePointOrder(char16_t unit)
{
    // The two ranges trade places: D83D maps to F83D, while FF5E maps to F75E and so sorts first,
    // though its plain unit value is greater.
    if (unit >= 0xD800 && unit < 0xE000)
        return char32_t(unit) + 0x2000;
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    return unit;
}

// A strict order: the first differing unit decides, and a key that is a prefix of another comes
// first. Equal keys give false both ways, which the stable sorting in object() relies on.
bool keyBefore(const QString& a, const QString& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype index = 0; index < common; ++index) {
        const char16_t left = a.at(index).unicode();
        const char16_t right = b.at(index).unicode();
        if (left != right)
            return codePointOrder(left) < codePointOrder(right);
    }
    return a.size() < b.size();
}

} // namespace

SortedJson SortedJson::bytes(const QByteArray& value)
{
    // Encoded once here and kept as its own type, so that write() need only look for slashes
    // instead of checking each character.
    return SortedJson(std::in_place_type<Base64>, Base64 { value.toBase64() });
}

SortedJson SortedJson::uuid(const QUuid& value)
{
    return string(uuidString(value));
}

SortedJson SortedJson::array(Array values)
{
    return SortedJson(std::in_place_type<std::shared_ptr<const Array>>, std::make_shared<const Array>(std::move(values)));
}

SortedJson SortedJson::object(Object members)
{
    auto sorted = std::make_shared<Members>();
    auto& list = sorted->members;
    list = std::move(members.m_members);
    const auto before = [](const auto& a, const auto& b) { return keyBefore(a.first, b.first); };
    // Records have a handful of keys: an insertion sort needs no buffer.
    if (list.size() <= 32) {
        // Neighbours are swapped only when strictly out of order, so equal keys stay in the order
        // given. The step after the sort needs this to know which one came last.
        for (std::size_t index = 1; index < list.size(); ++index) {
            for (std::size_t at = index; at > 0 && before(list[at], list[at - 1]); --at)
                std::swap(list[at], list[at - 1]);
        }
    } else {
        std::stable_sort(list.begin(), list.end(), before);
    }
    // Of equal keys the last one given stays.
    std::size_t kept = 0;
    // Compacts in place: b=1, a=2, b=3 sorts to a=2, b=1, b=3; the last value then replaces the
    // one before it, leaving a=2, b=3 and `kept` at 2.
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (kept > 0 && list[kept - 1].first == list[index].first) {
            list[kept - 1].second = std::move(list[index].second);
        } else {
            // Skips moving an element onto itself, which could empty its key or value.
            if (kept != index)
                list[kept] = std::move(list[index]);
            ++kept;
        }
    }
    list.erase(list.begin() + std::ptrdiff_t(kept), list.end());
    return SortedJson(std::in_place_type<std::shared_ptr<const Members>>, std::move(sorted));
}

SortedJson::Object& SortedJson::Object::add(QString key, SortedJson value) &
{
    // Neither sorts nor looks for duplicates; object() does both once all members are there.
    m_members.emplace_back(std::move(key), std::move(value));
    return *this;
}

// On false, `out` keeps the text written up to the bad number, so a caller must discard it, as
// encode() does.
bool SortedJson::write(QByteArray& out) const
{
    if (const bool* flag = std::get_if<bool>(&m_value)) {
        out.append(*flag ? "true" : "false");
        return true;
    }
    if (const qint64* integer = std::get_if<qint64>(&m_value)) {
        appendInteger(out, *integer);
        return true;
    }
    if (const double* number = std::get_if<double>(&m_value))
        return appendNumber(out, *number);
    if (const QString* text = std::get_if<QString>(&m_value)) {
        appendString(out, *text);
        return true;
    }
    if (const Base64* base64 = std::get_if<Base64>(&m_value)) {
        appendBase64(out, base64->text);
        return true;
    }
    if (const auto* array = std::get_if<std::shared_ptr<const Array>>(&m_value)) {
        out.append('[');
        bool first = true;
        for (const SortedJson& element : **array) {
            if (!first)
                out.append(',');
            first = false;
            if (!element.write(out))
                return false;
        }
        out.append(']');
        return true;
    }
    // Objects are the last case: std::get throws if a value of a kind not handled above gets here.
    const auto& members = std::get<std::shared_ptr<const Members>>(m_value);
    out.append('{');
    bool first = true;
    for (const auto& [key, value] : members->members) {
        if (!first)
            out.append(',');
        first = false;
        appendString(out, key);
        out.append(':');
        if (!value.write(out))
            return false;
    }
    out.append('}');
    return true;
}

Expected<QByteArray> SortedJson::encode() const
{
    QByteArray out;
    out.reserve(1024);
    if (!write(out))
        return std::unexpected(EncodingError::invalidValue());
    return out;
}

Error EncodingError::invalidValue()
{
    return Error { domain(), QStringLiteral("invalidValue"),
        QStringLiteral("A sync record could not be written: it holds a number that is not finite.") };
}

namespace {

qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// The end of the string that starts at `at` (just past its closing quote).
qsizetype stringEnd(QByteArrayView text, qsizetype at)
{
    // Skipping the byte after a backslash keeps an escaped quote from ending the string. Bytes of
    // multi-byte UTF-8 characters are all 0x80 or above, so none is mistaken for a quote.
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

// The end of the value that starts at `at`.
qsizetype valueEnd(QByteArrayView text, qsizetype at)
{
    if (at < text.size() && text[at] == '"')
        return stringEnd(text, at);
    int depth = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            // One back from the string's end, because the loop steps forward again. Brackets and
            // commas inside strings are thus never counted.
            at = stringEnd(text, at) - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 belongs to the enclosing object: in {"a":1} the value 1
            // ends there, and the brace is left for the caller.
            if (depth == 0)
                return at;
            if (--depth == 0)
                return at + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return at;
        }
    }
    return at;
}

// The members of one JSON object by their keys' UTF-8 bytes (the order
// encode() writes), each value as it is written; a key given twice keeps its
// last value, as readers do.
std::optional<std::map<QByteArray, QByteArray>> membersOf(const QByteArray& object)
{
    QJsonParseError error;
    // The scanners check no syntax themselves, so text that does not parse as an object is turned
    // away before they run.
    if (!QJsonDocument::fromJson(object, &error).isObject() || error.error != QJsonParseError::NoError)
        return std::nullopt;
    const QByteArrayView text(object);
    std::map<QByteArray, QByteArray> members;
    qsizetype at = skipSpace(text, 0) + 1;
    for (;;) {
        at = skipSpace(text, at);
        if (at >= text.size() || text[at] == '}')
            return members;
        const qsizetype keyEnd = stringEnd(text, at);
        const QJsonDocument key = QJsonDocument::fromJson("[" + text.sliced(at, keyEnd - at).toByteArray() + "]");
        at = skipSpace(text, keyEnd) + 1; // the colon
        at = skipSpace(text, at);
        const qsizetype end = valueEnd(text, at);
        members.insert_or_assign(key.array().at(0).toString().toUtf8(), text.sliced(at, end - at).toByteArray());
        at = skipSpace(text, end);
        if (at < text.size() && text[at] == ',')
            ++at;
    }
}

} // namespace

// Applies what changed between `from` and `to` to `target`: with target {"a":1,"b":2}, from
// {"a":1} and to {"a":3}, the result is {"a":3,"b":2}. Members that did not change keep whatever
// target has. Gives nullopt if one of the three is not a JSON object.
std::optional<QByteArray> SortedJson::carryMemberChanges(const QByteArray& target, const QByteArray& from, const QByteArray& to)
{
    std::optional<std::map<QByteArray, QByteArray>> result = membersOf(target);
    const std::optional<std::map<QByteArray, QByteArray>> before = membersOf(from);
    const std::optional<std::map<QByteArray, QByteArray>> after = membersOf(to);
    if (!result || !before || !after)
        return std::nullopt;
    for (const auto& [key, value] : *before) {
        // Values are compared as raw bytes, so 1 and 1.0, or a different spacing inside a nested
        // object, count as a change.
        const auto now = after->find(key);
        if (now == after->end())
            result->erase(key);
        else if (now->second != value)
            result->insert_or_assign(key, now->second);
    }
    for (const auto& [key, value] : *after) {
        if (!before->contains(key))
            result->insert_or_assign(key, value);
    }
    QByteArray out = "{";
    for (const auto& [key, value] : *result) {
        if (out.size() > 1)
            out.append(',');
        appendString(out, QString::fromUtf8(key));
        // Values go in exactly as they stood in their source, which keeps every digit of a number;
        // nested objects are not sorted again.
        out.append(':').append(value);
    }
    out.append('}');
    return out;
}

} // namespace vorlen
