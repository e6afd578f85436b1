#pragma once

#include <QString>

namespace vorlen {

// A text that many records hold alike (a clip's kind, its folder), held as
// one pointer to a copy kept for the whole run: each record holding its own
// string cost three times the room, at 100,000 clips several megabytes. Only
// for values of which a run sees few: every distinct value stays. Any thread.
class InternedText final {
public:
    InternedText() : InternedText(QString()) { }
    explicit InternedText(const QString& text) : m_text(&intern(text)) { }

    const QString& text() const { return *m_text; }
    operator const QString&() const { return *m_text; }

    // Equal texts share one copy: the pointers tell.
    friend bool operator==(const InternedText& a, const InternedText& b) { return a.m_text == b.m_text; }

private:
    static const QString& intern(const QString& text);

    const QString* m_text;
};

} // namespace vorlen
