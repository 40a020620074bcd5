#pragma once
// tr() for code without Qt: presenters pass every user text through it. Identity until a
// Qt program installs QCoreApplication::translate (gui/app.h), so the German source text
// is the lookup key everywhere. Texts in and out are UTF-8.

#include <string>

namespace zv::gui {

using Translator = std::string (*)(const char* context, const char* text);

inline Translator& translator_slot() {
    static Translator translator = nullptr;
    return translator;
}

// Set once at program start, before any window exists.
inline void set_translator(Translator translator) { translator_slot() = translator; }

inline std::string tr(const char* context, const char* text) {
    const Translator t = translator_slot();
    return t ? t(context, text) : std::string(text);
}

}  // namespace zv::gui
