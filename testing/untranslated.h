#pragma once
// Window tests under the English catalog: every text a user sees (labels, buttons, group
// boxes, check boxes, menus, choices, tab and header titles, window titles) still a German
// source text the catalog translates. Header-only, for Qt tests; the catalog comes from the
// build tree (ZV_CATALOG_DIR).

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTranslator>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "gui/app.h"

namespace zv::testing {

inline std::string english_lookup(const char*, const char* text) {
    return QCoreApplication::translate(gui::kCatalogContext, text).toUtf8().toStdString();
}

// Installs the English catalog for the test's lifetime.
class EnglishCatalog {
  public:
    EnglishCatalog() {
        loaded_ = translator_.load(QStringLiteral("zorvik_en"), QStringLiteral(ZV_CATALOG_DIR));
        if (loaded_) QCoreApplication::installTranslator(&translator_);
        gui::set_translator(english_lookup);
    }
    ~EnglishCatalog() {
        gui::set_translator(nullptr);
        QCoreApplication::removeTranslator(&translator_);
    }
    bool loaded() const { return loaded_; }

  private:
    QTranslator translator_;
    bool loaded_ = false;
};

inline void collect_german(const QString& shown, const QString& where,
                           std::vector<std::string>& out) {
    const QString text = shown.trimmed();
    if (text.isEmpty()) return;
    const QByteArray utf8 = shown.toUtf8();
    if (QCoreApplication::translate(gui::kCatalogContext, utf8.constData()) != shown)
        out.push_back((where + QStringLiteral(": ") + shown).toStdString());
}

inline void collect_menu(const QMenu* menu, std::vector<std::string>& out) {
    for (const QAction* a : menu->actions()) {
        collect_german(a->text(), QStringLiteral("menu"), out);
        if (a->menu()) collect_menu(a->menu(), out);
    }
}

// Every cell of a model, the branches of a tree included.
inline void collect_cells(const QAbstractItemModel& m, const QModelIndex& parent,
                          std::vector<std::string>& out) {
    for (int r = 0; r < m.rowCount(parent); ++r)
        for (int c = 0; c < m.columnCount(parent); ++c) {
            const QModelIndex i = m.index(r, c, parent);
            collect_german(i.data().toString(), QStringLiteral("cell"), out);
            if (c == 0 && m.hasChildren(i)) collect_cells(m, i, out);
        }
}

// The German texts left in `window` and everything below it.
inline std::vector<std::string> german_texts(const QWidget& window) {
    std::vector<std::string> out;
    collect_german(window.windowTitle(), QStringLiteral("title"), out);
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (const auto* l = qobject_cast<const QLabel*>(w))
            collect_german(l->text(), QStringLiteral("label"), out);
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            collect_german(b->text(), QStringLiteral("button"), out);
        if (const auto* g = qobject_cast<const QGroupBox*>(w))
            collect_german(g->title(), QStringLiteral("group"), out);
        if (const auto* m = qobject_cast<const QMenu*>(w)) {
            collect_german(m->title(), QStringLiteral("menu"), out);
            collect_menu(m, out);
        }
        if (const auto* c = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                collect_german(c->itemText(i), QStringLiteral("choice"), out);
        if (const auto* t = qobject_cast<const QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                collect_german(t->tabText(i), QStringLiteral("tab"), out);
        if (const auto* v = qobject_cast<const QAbstractItemView*>(w); v && v->model()) {
            const auto* m = v->model();
            for (int c = 0; c < m->columnCount(); ++c)
                collect_german(m->headerData(c, Qt::Horizontal).toString(),
                               QStringLiteral("header"), out);
            collect_cells(*m, QModelIndex(), out);
        }
    }
    return out;
}

}  // namespace zv::testing
