// Fuzz target: the a^n b^n c^n word reader on arbitrary bytes.
#include "anbncn_rules.h"
#include "anbncn_word.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<stack_aut::Symbol> emitted;

void keep(stack_aut::Symbol s) { emitted.push_back(s); }

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

} // namespace

// A word is read exactly when every byte is a blank or a letter, each letter one symbol of
// its own text; otherwise the refusal points at the first other byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    emitted.clear();
    trace_driver::Refusal refusal{};
    const bool ok = anbncn_word::read(text, size, keep, refusal);
    std::size_t letters = 0;
    std::size_t first_other = size;
    for (std::size_t i = 0; i < size; ++i) {
        const bool letter = text[i] == 'a' || text[i] == 'b' || text[i] == 'c';
        const bool blank = std::strchr(" \t\n\v\f\r", text[i]) != nullptr && text[i] != '\0';
        if (!letter && !blank && first_other == size) {
            first_other = i;
        }
        letters += letter && i < first_other ? 1 : 0;
    }
    check(ok == (first_other == size));
    check(emitted.size() == letters);
    std::size_t at = 0;
    for (const stack_aut::Symbol s : emitted) {
        while (text[at] != 'a' && text[at] != 'b' && text[at] != 'c') {
            ++at;
        }
        check(s[0] == text[at] && s[1] == '\0');
        bool known = false;
        for (const stack_aut::Symbol* l = anbncn_rules::letters; *l != nullptr; ++l) {
            known = known || *l == s;
        }
        check(known);
        ++at;
    }
    if (!ok) {
        check(refusal.column == first_other + 1 && refusal.text == text + first_other);
        check(refusal.length >= 1 && refusal.length <= size - first_other);
    }
    return 0;
}
