#include "toolkit/widget_texts.h"

#include "core/language.h"
#include "toolkit/dialog_builder.h"

namespace quillon {

QString language_qtext(int entry) { return QString::fromStdString(language_text(entry)); }

QString widget_text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void set_language_text(QWidget* dlg, int id, int entry) { set_control_text(dlg, id, language_qtext(entry)); }

void set_language_texts(QWidget* dlg, std::span<const LanguageText> texts) {
    for (const LanguageText& t : texts) set_language_text(dlg, t.id, t.entry);
}

}  // namespace quillon
