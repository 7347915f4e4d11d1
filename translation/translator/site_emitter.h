#pragma once

#include <cstdint>
#include <string>

#include "translation/translator/body_writer.h"

namespace orvix::translator {

// Writes the host hook sites of a unit body where the unit emitter reaches their points. Each does nothing in a body
// without sites. The sites work on the body's register locals, which the following guest instructions read, and reach
// guest memory through the same load and store paths as the lowering.

// The sites before the instruction at pc, and after it (after a delay slot: before its transfer).
void emit_sites_before(BodyWriter& body, std::uint32_t pc);
void emit_sites_after(BodyWriter& body, std::uint32_t pc);

// The site that replaces the function at pc, with the return to ra; false when there is none.
bool emit_function_site(BodyWriter& body, std::uint32_t pc);

// The label a site goes on at, when one goes on at pc (which is no guest label); false when none does.
bool emit_resume_label(BodyWriter& body, std::uint32_t pc);

// The condition of the conditional branch at pc: the guest's, or taken as well when a site says so.
std::string site_branch_condition(BodyWriter& body, std::uint32_t pc, const std::string& guest);

} // namespace orvix::translator
