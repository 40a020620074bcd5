#pragma once
// translate() for code without Qt: presenters pass every user text through it. Identity
// until a Qt program installs its catalog lookup (gui/app.h). The German source text is the
// key: the catalog (translations/zorvik_*.ts) keeps one entry per German text, so the
// context only names the caller. Texts in and out are UTF-8.
//
// lupdate finds texts where they stand as literals: in translate("Ctx", "Text"), in a
// file's one-argument wrapper (tr, qtr, t, T) and in tr_noop("Text"), which marks texts
// kept in tables and shown later through a wrapper (scripts/translations lists the names).

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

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

// Fills %1..%9 of an already translated text with `args`, so that a sentence with names or
// numbers in it is translated as a whole and each language places them where it needs.
// "%%" stands for a single '%'; a placeholder without an argument stays as written.
inline std::string fill_in(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            const auto n = static_cast<std::size_t>(next - '1');
            if (next >= '1' && next <= '9' && n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Marks a text for the catalog where it is defined; translated where it is shown.
constexpr const char* tr_noop(const char* text) { return text; }

}  // namespace zv::gui
