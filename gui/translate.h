#pragma once
// translate() for code without Qt: presenters pass every user text through it. Identity
// until a Qt program installs its catalog lookup (gui/app.h). The German source text is the
// key: the catalog (translations/zorvik_*.ts) keeps one entry per German text, so the
// context only names the caller. Texts in and out are UTF-8.
//
// lupdate finds texts where they stand as literals: in translate("Ctx", "Text"), in a
// file's one-argument wrapper (tr, qtr, t, T) and in tr_noop("Text"), which marks texts
// kept in tables and shown later through a wrapper (scripts/lib/translations.py lists the
// names).

#include <string>

#include "base/text.h"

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

// base/text.h: tr_noop marks a text for the catalog where it is defined (also in the layers
// below the windows); fill_in puts names and numbers into a text translated whole.
using zv::fill_in;
using zv::tr_noop;

}  // namespace zv::gui
