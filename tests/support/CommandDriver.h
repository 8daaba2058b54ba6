#pragma once

#include <QAction>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Runs the main window's commands the way a person would: through its menu and its dialogs.
namespace support {

// The drop-down menus of the main window's menu bar.
std::vector<QAction*> MenuBarActions();

// Chooses a menu command through the main window's menu; fails the test when there is no
// such item or it is greyed.
void Choose(const QString& Caption);

// The answer for the next file dialog: types Name and confirms, and confirms replacing a file;
// Then runs once the dialog is answered (for the command's next question).
void ChooseFile(const std::filesystem::path& Name, std::function<void()> Then = {});

// Expects the default error report with Text, closes it and sets *Seen.
void ExpectErrorReport(const std::string& Text, bool* Seen);

// Presses Cancel on the progress window at the first dispatch of the running command.
void PressCancelWhenBusy();

}
