#pragma once

#include "app/VorlenApp.h"
#include "model/ClipItem.h"
#include "store/order/ClipItemList.h"
#include "testcontrol/TestControl.h"

#include <QHash>
#include <QRect>
#include <QString>

namespace vorlen {

// One answer of the test-control socket; the argument is the rest of the line.
using TestAnswer = QString (*)(const VorlenParts& parts, const QString& argument);
// The answers about one subject, by command.
using TestAnswerTable = QHash<QString, TestAnswer>;

// One table per subject, each in a file of its name.
const TestAnswerTable& menuTestAnswers();
const TestAnswerTable& historyTestAnswers();
const TestAnswerTable& editTestAnswers();
const TestAnswerTable& fileTestAnswers();
const TestAnswerTable& onboardingTestAnswers();
const TestAnswerTable& settingsTestAnswers();
const TestAnswerTable& windowTestAnswers();
const TestAnswerTable& shelfTestAnswers();
const TestAnswerTable& pasteHelperTestAnswers();
const TestAnswerTable& intelligenceTestAnswers();
const TestAnswerTable& processTestAnswers();

// Every answer of the test-control socket, from the tables above. An unknown
// command answers "unknown command".
TestControl::Handler programTestAnswers(VorlenParts parts);

// What the answers share.
namespace test_answers {

QString boolean(bool value);
// A button's or a menu item's text as it is drawn: a lone "&" marks its key and is not shown.
QString shownText(const QString& text);
// "x,y,width,height".
QString rectText(const QRect& rect);
// One text per clip of the history, newest first, "|" apart.
QString joinedClips(const VorlenParts& parts, QString (*text)(const VorlenParts& parts, const ClipItem& clip));
// The clip whose plain text is `text`, or null.
ClipItemPtr clipWithText(const VorlenParts& parts, const QString& text);
// The clip at a position of the history (0: the newest), or null.
ClipItemPtr clipAt(const VorlenParts& parts, const QString& position);

} // namespace test_answers

} // namespace vorlen
