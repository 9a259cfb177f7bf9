/*
 * Turns language-table entries (UTF-8) into widget texts and places them in controls. Controls
 * with an id are set through set_control_text; controls without one are found by matching every
 * label, button and group box text against a table of English texts.
 */
#include "toolkit/widget_texts.h"

#include "core/language.h"
#include "toolkit/dialog_builder.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace quillon {

QString language_qtext(int entry) { return QString::fromStdString(language_text(entry)); }

QString widget_text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void set_language_text(QWidget* dlg, int id, int entry) { set_control_text(dlg, id, language_qtext(entry)); }

void set_language_texts(QWidget* dlg, std::span<const LanguageText> texts) {
    for (const LanguageText& t : texts) set_language_text(dlg, t.id, t.entry);
}

void set_resource_texts(QWidget* dlg, std::span<const ResourceText> texts) {
    const auto translated = [&](const QString& text) -> QString {
        for (const ResourceText& t : texts) {
            if (text != QLatin1String(t.english)) continue;
            const QString entry = language_qtext(t.entry);
            // An empty entry keeps the English text; the first pair whose English text matches
            // wins.
            return entry.isEmpty() ? text : entry;
        }
        return text;
    };
    // findChildren searches recursively, so controls on nested pages are changed too.
    for (QLabel* l : dlg->findChildren<QLabel*>()) l->setText(translated(l->text()));
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>()) b->setText(translated(b->text()));
    for (QGroupBox* g : dlg->findChildren<QGroupBox*>()) g->setTitle(translated(g->title()));
}

}  // namespace quillon
