#pragma once

#include "platform/Date.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vorlen {

// A JSON value as sync records are written: every record that travels to the
// other machines, and every journal byte string compared to detect a change,
// comes out of encode(). Its form is fixed so that equal values give equal
// bytes: one compact line of UTF-8; the keys of every object in ascending
// order of their UTF-8 bytes; integers exact to 64 bits; floating-point
// numbers in their shortest round-trip spelling (negative zero as 0, since
// readers compare numbers numerically); "/" escaped as "\/"; no null ever
// (an optional field without a value is left out by the caller). A number
// that is not finite cannot be written and fails the encoding.
class SortedJson final {
public:
    class Object;
    using Array = std::vector<SortedJson>;

    static SortedJson boolean(bool value) { return SortedJson(std::in_place_type<bool>, value); }
    static SortedJson integer(qint64 value) { return SortedJson(std::in_place_type<qint64>, value); }
    static SortedJson number(double value) { return SortedJson(std::in_place_type<double>, value); }
    static SortedJson string(QString value) { return SortedJson(std::in_place_type<QString>, std::move(value)); }
    // Seconds since 2001-01-01T00:00:00Z, as a number.
    static SortedJson date(Date value) { return number(value.secondsSinceReferenceDate); }
    // Standard padded Base64.
    static SortedJson bytes(const QByteArray& value);
    // The upper-case hyphenated form.
    static SortedJson uuid(const QUuid& value);
    static SortedJson array(Array values);
    static SortedJson object(Object members);

    // One compact document; fails only for a number that is not finite.
    Expected<QByteArray> encode() const;

    // The object `target` with the members that differ between the objects
    // `from` and `to` made as in `to` (set, replaced or left out), every
    // other member of `target` kept byte for byte, keys sorted as encode()
    // sorts them. Members are compared as written, so all three are expected
    // in the written form. Nothing when one of them is not a JSON object.
    static std::optional<QByteArray> carryMemberChanges(const QByteArray& target, const QByteArray& from, const QByteArray& to);

private:
    struct Members;
    // Base64 text, kept as the bytes it is written as.
    struct Base64 {
        QByteArray text;
    };
    using Value = std::variant<bool, qint64, double, QString, Base64, std::shared_ptr<const Array>, std::shared_ptr<const Members>>;

    template <class T, class... Arguments>
    explicit SortedJson(std::in_place_type_t<T> type, Arguments&&... arguments)
        : m_value(type, std::forward<Arguments>(arguments)...)
    {
    }

    bool write(QByteArray& out) const;

    Value m_value;
};

// The members of one object, in any order; they are sorted when written.
// A key given twice keeps its last value.
class SortedJson::Object final {
public:
    Object& add(QString key, SortedJson value) &;
    Object&& add(QString key, SortedJson value) && { return std::move(add(std::move(key), std::move(value))); }
    template <class T, class Make>
    Object& addOptional(QString key, const std::optional<T>& value, Make make) &
    {
        if (value)
            add(std::move(key), make(*value));
        return *this;
    }
    template <class T, class Make>
    Object&& addOptional(QString key, const std::optional<T>& value, Make make) &&
    {
        return std::move(addOptional(std::move(key), value, make));
    }

private:
    friend class SortedJson;
    std::vector<std::pair<QString, SortedJson>> m_members;
};

struct SortedJson::Members {
    // Sorted by the keys' code points (the order of their UTF-8 bytes), without repeats.
    std::vector<std::pair<QString, SortedJson>> members;
};

// The error of an encoding that cannot be done.
struct EncodingError {
    static QString domain() { return QStringLiteral("EncodingError"); }
    static Error invalidValue();
};

} // namespace vorlen
