#pragma once

// The cases of the generated VFPU lowering program (vfpu_lowering_gen writes their definitions).

#include <cstdint>

#include "runtime/allegrex_context.h"
#include "translation/vfpu/vfpu_lowered.h"

namespace orvix::test {

struct VfpuLoweringCase {
    const char* name;                  // mnemonic, lane count and word
    std::uint32_t s, t, d;             // the prefix words set before the operation
    void (*known)(AllegrexContext&);   // prefixes folded at translation time
    void (*runtime)(AllegrexContext&); // the same words read at run time
    void (*only_t)(AllegrexContext&);  // T folded, S and D read at run time
    void (*only_d)(AllegrexContext&);  // D applied inline, S and T read at run time
};

extern const VfpuLoweringCase vfpu_lowering_cases[];
extern const unsigned vfpu_lowering_case_count;

// The four forms of each case of vfpu_psp_cases.h, in its order.
struct VfpuCaseForms {
    void (*known)(AllegrexContext&);
    void (*runtime)(AllegrexContext&);
    void (*only_t)(AllegrexContext&);
    void (*only_d)(AllegrexContext&);
};

extern const VfpuCaseForms vfpu_psp_case_forms[];
extern const unsigned vfpu_psp_case_form_count;

} // namespace orvix::test
