// The command table of the main window: every button and menu command by
// identifier, with the one handler that carries it out. Menu commands that do
// what a button does are carried out by sending that button's command, so
// both always behave the same.
#pragma once

#include <span>

namespace quillon {

class MainWindow;

using CommandHandler = void (*)(MainWindow& window);

struct CommandRow {
    int id;
    CommandHandler handler;
    const char* what;  // for diagnostics and tests
};

// A menu command sent on as the command of a button.
struct CommandAlias {
    int menu_id;
    int button_id;
};

std::span<const CommandRow> command_table();
std::span<const CommandAlias> command_aliases();

// The button whose command menu command `id` sends, or 0.
int button_for_menu_command(int id);

// The row of command `id`, or nullptr.
const CommandRow* find_command(int id);

}  // namespace quillon
