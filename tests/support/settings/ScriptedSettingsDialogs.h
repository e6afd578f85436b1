#pragma once

#include "settings/SettingsDialogs.h"

#include <QTest>

#include <deque>
#include <functional>
#include <vector>

namespace vorlen::test {

// The settings window's questions answered from lists the test fills in
// advance; an empty list answers "cancel". Every question is recorded.
class ScriptedSettingsDialogs final : public SettingsDialogs {
public:
    std::deque<bool> confirmations;
    std::deque<std::optional<QString>> folders;
    std::deque<std::optional<QString>> files;
    // Each passphrase is tried in turn until one works; none left is a cancel.
    std::deque<std::optional<QString>> passphrases;
    std::deque<std::optional<QStringList>> applicationChoices;
    // Called with each try's outcome as soon as the dialog has started it.
    std::function<void(const QFuture<QString>&)> whileTrying;

    std::vector<SettingsConfirmation> asked;
    QList<DesktopEntry> offeredApplications;
    int fileQuestions = 0;
    // Where each folder chooser opened.
    QStringList folderStarts;
    std::vector<PassphraseRequest> passphraseRequests;
    // What the passphrase dialog showed after each failed try.
    QStringList passphraseFailures;

    bool confirm(const SettingsConfirmation& confirmation) override
    {
        asked.push_back(confirmation);
        return take(confirmations, false);
    }
    std::optional<QString> chooseFolder(const QString&, const QString& startFolder) override
    {
        folderStarts.append(startFolder);
        return take(folders, {});
    }
    std::optional<QString> chooseFileToSave(const QString&, const QString&) override
    {
        ++fileQuestions;
        return take(files, {});
    }
    std::optional<QString> chooseFileToOpen(const QString&, const QString&) override
    {
        ++fileQuestions;
        return take(files, {});
    }
    bool askPassphrase(const PassphraseRequest& request) override
    {
        passphraseRequests.push_back(request);
        while (std::optional<QString> typed = take(passphrases, {})) {
            QFuture<QString> outcome = request.attempt(*typed);
            if (whileTrying)
                whileTrying(outcome);
            if (!QTest::qWaitFor([&] { return outcome.isFinished(); }, 120000))
                return false;
            const QString failure = outcome.result();
            if (failure.isEmpty())
                return true;
            passphraseFailures.append(failure);
        }
        return false;
    }
    std::optional<QStringList> chooseApplications(const QList<DesktopEntry>& applications) override
    {
        offeredApplications = applications;
        return take(applicationChoices, {});
    }

private:
    template<typename T>
    static T take(std::deque<T>& answers, T fallback)
    {
        if (answers.empty())
            return fallback;
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

} // namespace vorlen::test
