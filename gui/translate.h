#pragma once
// translate() for code without Qt: presenters pass every user text through it. Identity
// until a Qt program installs its catalog lookup (gui/app.h). The German source text is the
// key: the catalog (translations/zorvik_*.ts) keeps one entry per German text, so the
// context only names the caller. Texts in and out are UTF-8.
//
// lupdate finds texts where they stand as literals: in translate("Ctx", "Text"), in a
// file's one-argument wrapper (tr, qtr, t, T) and in tr_noop("Text"), which marks texts
// kept in tables and shown later through a wrapper (scripts/translations lists the names).

#include <string>

namespace zv::gui {

using Translator = std::string (*)(const char* context, const char* text);

inline Translator& translator_slot() {
    static Translator translator = nullptr;
    return translator;
}

// Set once at program start, before any window exists.
inline void set_translator(Translator translator) { translator_slot() = translator; }

inline std::string translate(const char* context, const char* text) {
    const Translator t = translator_slot();
    return t ? t(context, text) : std::string(text);
}

// Marks a text for the catalog where it is defined; translated where it is shown.
constexpr const char* tr_noop(const char* text) { return text; }

}  // namespace zv::gui
