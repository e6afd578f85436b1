#pragma once

#include "settings/SettingsDialogs.h"

#include <deque>
#include <vector>

namespace vorlen::test {

// The settings window's questions answered from lists the test fills in
// advance; an empty list answers "cancel". Every question is recorded.
class ScriptedSettingsDialogs final : public SettingsDialogs {
public:
    std::deque<bool> confirmations;
    std::deque<std::optional<QString>> folders;
    std::deque<std::optional<QString>> files;
    std::deque<std::optional<QString>> passphrases;
    std::deque<std::optional<QStringList>> applicationChoices;

    std::vector<SettingsConfirmation> asked;
    QList<DesktopEntry> offeredApplications;
    int fileQuestions = 0;

    bool confirm(const SettingsConfirmation& confirmation) override
    {
        asked.push_back(confirmation);
        return take(confirmations, false);
    }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return take(folders, {}); }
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
    std::optional<QString> askPassphrase(const QString&, const QString&) override { return take(passphrases, {}); }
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
