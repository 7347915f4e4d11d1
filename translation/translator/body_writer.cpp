/*
 * Builds the jumps and exits of a unit body. With a register flow the body is written twice: the
 * first writing records each jump as an edge leaving node, and the second asks the flow what to
 * load or write back on that edge. The edge is looked up by node and target, so node must be the
 * same in both writings.
 */
#include "translation/translator/body_writer.h"

#include "base/error.h"
#include "translation/translator/cpp_text.h"

namespace orvix::translator {

std::string BodyWriter::goto_text(std::uint32_t a, bool call) {
    if (!is_label(a)) {
        throw Error("internal: transfer to " + hex(a) + ", which is no label of unit " + unit_number(unit.index));
    }
    if (recording) {
        flow->edge(node, a, false, BodyFlow::EdgeKind::jump, false, call);
    } else if (flow != nullptr) {
        // The loads of a loading edge, and a write-back placed on the way into a loop.
        return locals.load(flow->edge_load(node, a, BodyFlow::EdgeKind::jump)) +
               locals.write_back(flow->edge_write_back(node, a, BodyFlow::EdgeKind::jump)) + "goto " + label_name(a) +
               ";";
    }
    return "goto " + label_name(a) + ";";
}

std::string BodyWriter::loading_goto_text(std::uint32_t a) {
    if (flow == nullptr || !is_label(a)) {
        return goto_text(a);
    }
    if (recording) {
        flow->edge(node, a, false, BodyFlow::EdgeKind::jump, true);
        return "goto " + label_name(a) + ";";
    }
    // The second writing needs no special case: edge_load returns the loads for the edge recorded
    // above.
    return goto_text(a);
}

void BodyWriter::goto_label(std::uint32_t a, bool call) { line(goto_text(a, call)); }

// Spilling before the return leaves the written registers in ctx for whatever runs next.
void BodyWriter::exit_to(std::uint32_t pc) { line("ORVIX_SPILL ctx.pc = " + hex(pc) + "; return false;"); }

void BodyWriter::fault(std::uint32_t pc, std::uint32_t word, const char* text) {
    line("ORVIX_SPILL unsupported_instruction(rt, " + hex(pc) + ", " + hex(word) + ", " + quoted(text) +
         "); return false;");
}

} // namespace orvix::translator
