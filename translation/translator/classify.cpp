/*
 * Reduces the full decode of an instruction word to its class, mnemonic and fault text.
 */
#include "translation/translator/classify.h"

#include "translation/translator/decoder.h"

namespace orvix {

InstructionInfo classify_instruction(std::uint32_t word) {
    const Decoded d = decode_instruction(word);
    return InstructionInfo{d.cls, d.mnemonic, d.fault_text};
}

} // namespace orvix
