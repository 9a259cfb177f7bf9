// Widget texts from the language table: the current language's entry for a
// control, by the control's id and the entry's number.
#pragma once

#include <QString>
#include <QWidget>

#include <span>
#include <string_view>

namespace quillon {

// One control's text: control `id` shows language entry `entry`.
struct LanguageText {
    int id = 0;
    int entry = 0;
};

// The text of language entry `entry` (UTF-8 in the table).
QString language_qtext(int entry);

// A text of the program's own (UTF-8) as a widget text.
QString widget_text(std::string_view utf8);

// Control `id` of `dlg` shows language entry `entry`; nothing when the
// control is missing.
void set_language_text(QWidget* dlg, int id, int entry);
void set_language_texts(QWidget* dlg, std::span<const LanguageText> texts);

// A static control of the resource (a label, check box or group box with no
// id of its own) found by its English resource text.
struct ResourceText {
    const char* english = "";
    int entry = 0;
};

// Every label, button and group box of `dlg` (its pages included) whose text
// is one of the English resource texts of `texts` shows that entry's text
// instead, when the language table has one.
void set_resource_texts(QWidget* dlg, std::span<const ResourceText> texts);

}  // namespace quillon
