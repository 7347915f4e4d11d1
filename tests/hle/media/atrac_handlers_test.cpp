/*
 * Runs the ATRAC handlers on small RIFF headers built here and on real music files, and compares
 * the PCM with a reference decode. Setting up an id parses the header in the guest buffer and
 * looks for the file it came from, first among registered files and then on the disc. The samples
 * are decoded from that file, while the guest buffer's contents serve the header and the stream
 * accounting. Both sides share kernel.atrac_slots, six slots indexed by id, which the tests read
 * directly. An id must be set up before any other call takes it.
 */
#include "hle/media/atrac_handlers.h"
#include "hle/media/atrac_riff.h"
#include "tests/hle/io/io_fixture.h"
#include "tests/hle/media/media_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mox::test {
namespace {

constexpr std::uint32_t buffer = 0x09200000;  // the guest's ATRAC buffer
constexpr std::uint32_t pcm_out = 0x09300000; // decoded PCM
constexpr std::uint32_t words = 0x09310000;   // output words
// The default buffer size, and also the extent that set_up clears.
constexpr std::uint32_t capacity = 0x4000;

// Stores v lowest byte first, as RIFF does: 44100 is 0xAC44 and becomes 44 AC 00 00. The four
// bytes must already exist, as nothing is grown here.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A RIFF header of the given chunks after "WAVE".
Bytes riff(const std::vector<std::pair<std::string, Bytes>>& chunks, std::uint32_t riff_size = 0) {
    // The four zeros hold the place of the RIFF size, which is known only once the chunks are
    // appended.
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& [id, payload] : chunks) {
        b.insert(b.end(), id.begin(), id.end());
        b.resize(b.size() + 4);
        put32(b, b.size() - 4, static_cast<std::uint32_t>(payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
        // RIFF chunks start at even offsets. The padding byte isn't included in the chunk's own
        // size field.
        if (payload.size() % 2 != 0) {
            b.push_back(0);
        }
    }
    // The field leaves out its own eight-byte prefix: a 16-byte fmt and a 1120-byte data chunk
    // make 12 + 24 + 1128 = 1164 bytes and a field of 1156. A nonzero riff_size overrides it so
    // that a test can state a false size.
    put32(b, 4, riff_size != 0 ? riff_size : static_cast<std::uint32_t>(b.size() - 8));
    return b;
}

// A 16-byte format chunk at 44100 Hz. In these tests tag 0x0270 is ATRAC3 and 0xFFFE ATRAC3plus. A
// block align of 280 is 0x0118, stored as 18 01. The byte rate is a fixed 6000 that doesn't follow
// the block align, and only the low byte of channels is stored.
Bytes fmt(std::uint16_t tag, std::uint16_t block_align, std::uint16_t channels = 2) {
    Bytes f(16, 0);
    f[0] = static_cast<std::uint8_t>(tag);
    f[1] = static_cast<std::uint8_t>(tag >> 8);
    f[2] = static_cast<std::uint8_t>(channels);
    put32(f, 4, 44100);
    put32(f, 8, 6000);
    f[12] = static_cast<std::uint8_t>(block_align);
    f[13] = static_cast<std::uint8_t>(block_align >> 8);
    return f;
}

// 36 bytes of fixed fields and one 24-byte loop record. The loop count is at 28, and the record's
// start and end samples are at 44 and 48. The record is present even when loops is 0, so a parser
// that ignores the count would pick it up.
Bytes smpl(std::uint32_t loops, std::uint32_t start, std::uint32_t end) {
    Bytes s(60, 0);
    put32(s, 28, loops);
    put32(s, 44, start);
    put32(s, 48, end);
    return s;
}

class Atrac : public IoFixture {
protected:
    std::uint32_t call(Handler h, const std::vector<std::uint32_t>& args) { return invoke(h, args); }

    // Places bytes in the guest buffer and sets up an id with read bytes of them.
    std::uint32_t set_up(const Bytes& bytes, std::uint32_t read, std::uint32_t size = capacity) {
        // Clears what an earlier set-up left, so old chunks can't be parsed behind a shorter
        // header. When read is larger than bytes, the remainder is zeros.
        rt().memory.zero(buffer, capacity);
        rt().memory.copy_in(buffer, bytes.data(), std::min<std::size_t>(bytes.size(), read));
        return call(sceAtracSetHalfwayBufferAndGetID, {buffer, read, size});
    }
    // Copies a fixture file into the game directory and sets up an id from its first read bytes.
    std::uint32_t set_up_file(const std::string& name, std::uint32_t read = 0x1000) {
        const Bytes file = file_bytes(media_fixture_dir() / "MUSIC" / name);
        // The whole file goes to the disc although only its first bytes reach the buffer; without
        // it the id would have no source to decode from.
        write_file("MUSIC/" + name, std::string(file.begin(), file.end()));
        return set_up(file, std::min<std::uint32_t>(read, static_cast<std::uint32_t>(file.size())));
    }
    // One decode call: v0, and the samples, end flag and remaining frames it wrote.
    struct Decoded {
        std::uint32_t v0, samples, end, remain;
        Bytes pcm;
    };
    Decoded decode(std::uint32_t id) {
        // Outputs that the handler doesn't write then read as 0.
        rt().memory.zero(words, 12);
        const std::uint32_t v0 = call(sceAtracDecodeData, {id, pcm_out, words, words + 4, words + 8});
        const std::uint32_t samples = rt().memory.read32(words);
        // A sample is four bytes: two channels of 16 bits.
        const std::string pcm = guest_bytes(pcm_out, samples * 4);
        return {v0, samples, rt().memory.read32(words + 4), rt().memory.read32(words + 8),
                Bytes(pcm.begin(), pcm.end())};
    }
    // PCM of decode calls until the end flag, at most limit calls.
    Bytes decode_to_end(std::uint32_t id, int limit = 1000) {
        Bytes all;
        // An id that loops forever doesn't raise the end flag, so there limit sets the number of
        // calls. Reaching it isn't reported; callers notice through the size of the result.
        for (int i = 0; i < limit; ++i) {
            const Decoded d = decode(id);
            EXPECT_EQ(d.v0, 0u);
            // Appended before the flag is tested, because the call that raises it can still
            // deliver the last samples.
            all.insert(all.end(), d.pcm.begin(), d.pcm.end());
            if (d.end != 0) {
                break;
            }
        }
        return all;
    }
    std::uint32_t word(std::uint32_t at) { return rt().memory.read32(at); }
};

TEST_F(Atrac, MusicDecodesAsFfmpegDecodesTheFileFoundOnTheDisc) {
    for (const char* name : {"LOOP.AT3", "PLAIN.AT3"}) {
        SCOPED_TRACE(name);
        const std::uint32_t id = set_up_file(name);
        ASSERT_LT(id, 6u);
        EXPECT_EQ(kernel.atrac_slots[id].source_path, root() / "MUSIC" / name);
        const Bytes reference = reference_pcm(media_fixture_dir() / "MUSIC" / name);
        EXPECT_EQ(decode_to_end(id), reference);
        // Decoding past the end is harmless to repeat: no samples come and the end flag is raised
        // again.
        const Decoded after = decode(id);
        EXPECT_EQ(after.samples, 0u);
        EXPECT_EQ(after.end, 1u);
        EXPECT_EQ(call(sceAtracReleaseAtracID, {id}), 0u);
    }
}

TEST_F(Atrac, ARegisteredFileIsFoundBeforeTheWalk) {
    const Bytes file = file_bytes(media_fixture_dir() / "MUSIC" / "PLAIN.AT3");
    // This copy on the disc is one the walk could find, so the path checked below tells which
    // search came first.
    write_file("MUSIC/PLAIN.AT3", std::string(file.begin(), file.end()));
    // The registered copy lies outside the disc: only the registered-file search can find it.
    const fs::path outside = root().parent_path() / (root().filename().string() + "-registered.at3");
    // The stream is a temporary, so the file is closed and complete before the set-up looks for
    // it.
    std::ofstream(outside, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    io().registered_files["x"] = RegisteredFile{outside, 40, file.size()};
    const std::uint32_t id = set_up(file, 0x800);
    EXPECT_EQ(kernel.atrac_slots[id].source_path, outside);
    // Lies beside root(), not under it, so the test deletes it itself.
    fs::remove(outside);
}

TEST_F(Atrac, IdsAreTheLowestFreeOnesAndASeventhIsRefused) {
    // No file on the disc matches this header. Set-up still hands out an id, as only decoding
    // needs a source.
    const Bytes header = riff({{"fmt ", fmt(0xFFFE, 280)}, {"data", Bytes(280 * 4, 0)}});
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(set_up(header, 0x800), i);
    }
    EXPECT_EQ(set_up(header, 0x800), atrac_error_no_free_id);
    EXPECT_EQ(call(sceAtracReleaseAtracID, {2}), 0u);
    EXPECT_EQ(call(sceAtracReleaseAtracID, {2}), atrac_error_bad_id);
    // Id 2 is the only free slot, and it is given out again.
    EXPECT_EQ(set_up(header, 0x800), 2u);
    EXPECT_EQ(call(sceAtracReleaseAtracID, {6}), atrac_error_bad_id);
}

TEST_F(Atrac, BadBuffersAndHeadersAtSetUp) {
    const Bytes good = riff({{"fmt ", fmt(0xFFFE, 280)}, {"data", Bytes(280, 0)}});
    Bytes no_wave = good;
    no_wave[8] = 'X';
    // Each case fails for the reason in its label. The RIFF limit comes from the file size being
    // the field plus 8: 0xFFFFFFF7 gives 0xFFFFFFFF, the largest 32-bit value, whereas 0xFFFFFFF8
    // would wrap to 0.
    const struct {
        const char* what;
        Bytes bytes;
        std::uint32_t read, size;
        std::uint32_t v0;
    } cases[] = {
        {"read above the buffer size", good, 0x1000, 0x800, atrac_error_too_much_data},
        {"eight bytes", good, 8, 0x800, atrac_error_bad_data},
        {"no WAVE", no_wave, 0x200, 0x800, atrac_error_bad_data},
        {"RIFF size above 0xFFFFFFF7", riff({{"fmt ", fmt(0xFFFE, 280)}, {"data", {}}}, 0xFFFFFFF8), 0x200, 0x800,
         atrac_error_bad_data},
        {"no data chunk", riff({{"fmt ", fmt(0xFFFE, 280)}}), 0x200, 0x800, atrac_error_bad_data},
        {"no fmt chunk", riff({{"data", Bytes(16, 0)}}), 0x200, 0x800, atrac_error_bad_data},
        {"PCM", riff({{"fmt ", fmt(1, 4)}, {"data", {}}}), 0x200, 0x800, atrac_error_bad_data},
        {"three channels", riff({{"fmt ", fmt(0xFFFE, 280, 3)}, {"data", {}}}), 0x200, 0x800, atrac_error_bad_data},
        {"block align 0", riff({{"fmt ", fmt(0x0270, 0)}, {"data", {}}}), 0x200, 0x800, atrac_error_bad_data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set_up(c.bytes, c.read, c.size), c.v0);
    }
    // An unreadable buffer is reported as bad data here, not with the bad-address code that the
    // output pointers get.
    EXPECT_EQ(call(sceAtracSetHalfwayBufferAndGetID, {outside_memory, 0x100, 0x800}), atrac_error_bad_data);
}

TEST_F(Atrac, HeaderFieldsTotalsAndLoops) {
    // The data chunk runs past the bytes read: its size comes from its header. No fact: 100 frames of 2,048.
    Bytes past = riff({{"fmt ", fmt(0xFFFE, 280)}, {"data", Bytes(280 * 100, 0)}});
    // Only 512 of the 28044 bytes are in the buffer, enough for the chunk headers but not for the
    // data they announce.
    const std::uint32_t a = set_up(past, 0x200);
    ASSERT_EQ(a, 0u);
    const AtracSlot& s = kernel.atrac_slots[a];
    EXPECT_EQ(s.data_size, 28000u);
    // 12 bytes of RIFF header, 24 of fmt chunk and the 8-byte data chunk header.
    EXPECT_EQ(s.data_offset, 44u);
    EXPECT_EQ(s.file_size, past.size());
    EXPECT_EQ(s.total_samples, 204800u);
    // Header bytes count as supplied but not as buffered audio: 512 - 44 = 468.
    EXPECT_EQ(s.buffered_bytes, 0x200u - 44u);
    EXPECT_EQ(s.supplied_bytes, 0x200u);
    EXPECT_EQ(s.write_offset, 0x200u);
    EXPECT_EQ(call(sceAtracGetSoundSample, {a, words, words + 4, words + 8}), 0u);
    // The end is given as the last sample's index, one less than the total of 204800.
    EXPECT_EQ(word(words), 204799u);
    // Both loop ends read as -1 when there is no loop.
    EXPECT_EQ(word(words + 4), 0xFFFFFFFFu);
    EXPECT_EQ(word(words + 8), 0xFFFFFFFFu);

    // smpl with zero loops leaves the loop unset; ATRAC3 counts 1,024 samples a frame.
    const std::uint32_t b =
        set_up(riff({{"fmt ", fmt(0x0270, 384)}, {"smpl", smpl(0, 5, 6)}, {"data", Bytes(384 * 3, 0)}}), 0x800);
    EXPECT_EQ(kernel.atrac_slots[b].loop_start, -1);
    // 1152 bytes of data are three 384-byte frames, and 3 * 1024 = 3072.
    EXPECT_EQ(kernel.atrac_slots[b].total_samples, 3072u);
    EXPECT_EQ(call(sceAtracGetLoopStatus, {b, words, words + 4}), 0u);
    EXPECT_EQ(word(words + 4), 0u);

    // fact wins; a smpl loop is taken.
    Bytes fact(4, 0);
    put32(fact, 0, 5000);
    // Two 280-byte frames would give 4096 samples, so a total of 5000 can only have come from
    // fact.
    const std::uint32_t c = set_up(
        riff({{"fmt ", fmt(0xFFFE, 280)}, {"fact", fact}, {"smpl", smpl(1, 4096, 4999)}, {"data", Bytes(560, 0)}}),
        0x800);
    EXPECT_EQ(kernel.atrac_slots[c].total_samples, 5000u);
    // A null output address is skipped here, whereas sceAtracGetBitrate refuses one.
    EXPECT_EQ(call(sceAtracGetSoundSample, {c, 0, words + 4, words + 8}), 0u);
    EXPECT_EQ(word(words + 4), 4096u);
    EXPECT_EQ(word(words + 8), 4999u);
    EXPECT_EQ(call(sceAtracGetLoopStatus, {c, 0, words + 4}), 0u);
    EXPECT_EQ(word(words + 4), 1u);
}

TEST_F(Atrac, AChunkSizeNearFourGigabytesDoesNotWrapTheWalk) {
    Bytes bytes = riff({{"fmt ", fmt(0xFFFE, 280)}, {"JUNK", Bytes(8, 0)}, {"data", Bytes(16, 0)}});
    // The chunk starts at 12 + 24 = 36, with its size at 40 and its payload at 44. In 32 bits 44 +
    // 0xFFFFFFF0 wraps to 28, back inside the fmt chunk. The walk has to end without a data chunk
    // instead.
    put32(bytes, 36 + 4, 0xFFFFFFF0); // the JUNK chunk claims almost 4 GiB
    EXPECT_EQ(set_up(bytes, static_cast<std::uint32_t>(bytes.size())), atrac_error_bad_data);
}

TEST_F(Atrac, BitratesOfTheTwoCodecs) {
    const std::uint32_t plus = set_up_file("LOOP.AT3");
    const std::uint32_t three = set_up_file("PLAIN.AT3");
    EXPECT_EQ(call(sceAtracGetBitrate, {plus, words}), 0u);
    // Frame bits times sample rate over samples per frame: 280 * 8 * 44100 / 2048 is about 48234
    // bits a second, cut to 48 thousand.
    EXPECT_EQ(word(words), 48u); // 280-byte frames
    EXPECT_EQ(call(sceAtracGetBitrate, {three, words}), 0u);
    // ATRAC3 frames hold 1024 samples, so 384 * 8 * 44100 / 1024 = 132300, cut to 132.
    EXPECT_EQ(word(words), 132u); // 384-byte frames
    EXPECT_EQ(call(sceAtracGetBitrate, {three, 0}), atrac_error_bad_address);
    EXPECT_EQ(call(sceAtracGetBitrate, {5, words}), atrac_error_bad_id);
}

TEST_F(Atrac, LoopingOnceAndForeverRestartsAtTheLoopSample) {
    const Bytes reference = reference_pcm(media_fixture_dir() / "MUSIC" / "LOOP.AT3");
    const std::size_t total = reference.size() / 4;
    // The loop start of LOOP.AT3, two whole frames into the music. The loop runs to the last
    // sample, so a repeat adds total - loop samples.
    const std::size_t loop = 4096;
    // After the jump the decoder starts one frame before the loop sample; one frame later it has caught up with the
    // decode from the start.
    const auto expect_loop_pass = [&](const Bytes& pcm, std::size_t from) {
        ASSERT_GE(pcm.size(), from + (total - loop) * 4);
        const std::size_t settled = 2048 * 4;
        EXPECT_TRUE(std::equal(pcm.begin() + static_cast<std::ptrdiff_t>(from + settled),
                               pcm.begin() + static_cast<std::ptrdiff_t>(from + (total - loop) * 4),
                               reference.begin() + static_cast<std::ptrdiff_t>(loop * 4 + settled)));
    };

    const std::uint32_t once = set_up_file("LOOP.AT3");
    EXPECT_EQ(call(sceAtracSetLoopNum, {once, 1}), 0u);
    const Bytes pcm = decode_to_end(once);
    // One loop means one repeat after the first play, not one play in all.
    ASSERT_EQ(pcm.size(), (total + total - loop) * 4);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm.begin()));
    expect_loop_pass(pcm, total * 4);
    EXPECT_EQ(call(sceAtracGetLoopStatus, {once, words, 0}), 0u);
    // The repeat has been used up, so no loops remain.
    EXPECT_EQ(word(words), 0u);

    const std::uint32_t forever = set_up_file("LOOP.AT3");
    // 0xFFFFFFFF is -1 as a signed number and stands for looping without end.
    EXPECT_EQ(call(sceAtracSetLoopNum, {forever, 0xFFFFFFFF}), 0u);
    // Enough calls for the first play and three repeats. This relies on full 2048-sample calls,
    // also across a jump, which the size check below confirms.
    const std::size_t calls = (total + 3 * (total - loop)) / 2048;
    const Bytes looping = decode_to_end(forever, static_cast<int>(calls));
    ASSERT_EQ(looping.size(), calls * 2048 * 4);
    for (int pass = 0; pass < 3; ++pass) {
        // Repeat number pass begins after the first play and pass repeats. With a total of 20480,
        // for instance, a repeat has 16384 samples, and pass 1 would start at sample 36864.
        expect_loop_pass(looping, (total + pass * (total - loop)) * 4);
    }
    // A fourth repeat begins, so the loop isn't merely long.
    const Decoded next = decode(forever);
    EXPECT_EQ(next.samples, 2048u);
    EXPECT_EQ(next.end, 0u);
}

TEST_F(Atrac, ResettingThePlayPositionDecodesFromThatSample) {
    const Bytes reference = reference_pcm(media_fixture_dir() / "MUSIC" / "LOOP.AT3");
    const std::uint32_t id = set_up_file("LOOP.AT3");
    // Moves the slot and its decoder off the start, so the reset has something to undo.
    decode(id);
    EXPECT_EQ(call(sceAtracResetPlayPosition, {id, 4096, 0x400, 0}), 0u);
    const AtracSlot& s = kernel.atrac_slots[id];
    EXPECT_EQ(s.position, 4096u);
    // Sample 4096 lies two 2048-sample frames into the data. The supplied count restarts at that
    // file offset plus the 0x400 bytes newly written, and the bytes supplied earlier drop out of
    // it.
    EXPECT_EQ(s.supplied_bytes, s.data_offset + 0x400u + 2u * 280u);
    EXPECT_EQ(s.buffered_bytes, 0x400u);
    const Bytes pcm = decode_to_end(id);
    ASSERT_EQ(pcm.size(), reference.size() - 4096 * 4);
    // The first frame after the reset, 2048 * 4 = 8192 bytes, is skipped while the decoder
    // settles, as after a loop jump.
    EXPECT_TRUE(std::equal(pcm.begin() + 8192, pcm.end(), reference.begin() + (4096 + 2048) * 4));
    EXPECT_EQ(call(sceAtracResetPlayPosition, {9, 0, 0, 0}), atrac_error_bad_id);
}

TEST_F(Atrac, StreamBookkeepingUpToTheWholeFile) {
    const Bytes file = file_bytes(media_fixture_dir() / "MUSIC" / "LOOP.AT3");
    write_file("MUSIC/LOOP.AT3", std::string(file.begin(), file.end()));
    // Half of a 0x1000-byte buffer is filled, so write position, free room and file offset can be
    // predicted.
    const std::uint32_t id = set_up(file, 0x800, 0x1000);
    const auto size = static_cast<std::uint32_t>(file.size());
    EXPECT_EQ(call(sceAtracGetStreamDataInfo, {id, words, words + 4, words + 8}), 0u);
    EXPECT_EQ(word(words), buffer + 0x800);
    EXPECT_EQ(word(words + 4), 0x800u); // to the buffer's end
    EXPECT_EQ(word(words + 8), 0x800u);
    // One byte more than the free room is refused, and the refusal leaves the room as it was: the
    // exact amount is accepted next.
    EXPECT_EQ(call(sceAtracAddStreamData, {id, 0x801}), atrac_error_too_much_data);
    EXPECT_EQ(call(sceAtracAddStreamData, {id, 0x800}), 0u);
    EXPECT_EQ(call(sceAtracGetRemainFrame, {id, words}), 0u);
    // 4096 / 280 gives 14 whole frames; the part frame behind them doesn't count.
    EXPECT_EQ(word(words), 0x1000u / 280u);
    // Supply the rest in writable pieces.
    while (kernel.atrac_slots[id].supplied_bytes < size) {
        for (int i = 0; i < 4; ++i) {
            // Without this the free room would stay at 0 and the loop around it would not end.
            decode(id); // frees room in the buffer
        }
        ASSERT_EQ(call(sceAtracGetStreamDataInfo, {id, 0, words + 4, 0}), 0u);
        // Takes all the free room reported, the largest amount that the call accepts.
        ASSERT_EQ(call(sceAtracAddStreamData, {id, word(words + 4)}), 0u);
    }
    EXPECT_EQ(call(sceAtracGetRemainFrame, {id, words}), 0u);
    // With the whole file supplied, the remaining count turns into the marker -1 and no longer
    // says how many frames are buffered.
    EXPECT_EQ(word(words), 0xFFFFFFFFu);
    EXPECT_EQ(call(sceAtracAddStreamData, {id, 0}), 0u);
    // Adding nothing is still allowed at this point. Real bytes get an error of their own,
    // distinct from the one for a full buffer.
    EXPECT_EQ(call(sceAtracAddStreamData, {id, 4}), atrac_error_all_data_supplied);
    EXPECT_EQ(call(sceAtracGetStreamDataInfo, {id, words, outside_memory, 0}), atrac_error_bad_address);
}

TEST_F(Atrac, AnUnidentifiedSourceFailsEveryDecode) {
    // The file on the disc is shorter than its header says: it is not the buffer's source.
    const Bytes file = file_bytes(media_fixture_dir() / "MUSIC" / "PLAIN.AT3");
    // 3000 of the 4668 bytes that the header announces, so the start matches the buffer but the
    // size doesn't.
    write_file("MUSIC/PLAIN.AT3", std::string(file.begin(), file.begin() + 3000));
    testing::internal::CaptureStderr();
    const std::uint32_t id = set_up(file, 0x800);
    const std::string line = testing::internal::GetCapturedStderr();
    // A missing source doesn't fail the set-up. The log line shows it as an empty path, and the
    // first error comes from decoding.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(line, "[atrac] set-halfway id=0 buffer=0x09200000 read=2048 capacity=16384 file=4668 frame=384 "
                    "rate=44100 channels=2 samples=12288 source=\"\"\n");
    EXPECT_EQ(decode(id).v0, atrac_error_no_source);
    rt().memory.write32(words, 0x1234);
    EXPECT_EQ(call(sceAtracGetInternalErrorInfo, {id, 0}), 0u);
    // The call with a null address succeeds and leaves the marker in place.
    EXPECT_EQ(word(words), 0x1234u);
    EXPECT_EQ(call(sceAtracGetInternalErrorInfo, {id, words}), 0u);
    // The stored error is bad data, which differs from the code that the decode call returned.
    EXPECT_EQ(word(words), atrac_error_bad_data);
}

// The file on the disc starts like the buffer and has its size, but its fourth frame is damaged. The music plays the
// three frames before it as the whole file would, and ends at the damaged one: no samples, the end flag, no error.
// Nothing after the damage is played, though frames follow it.
TEST_F(Atrac, ADamagedSourceEndsTheMusicWithoutAnError) {
    const Bytes file = file_bytes(media_fixture_dir() / "MUSIC" / "LOOP.AT3");
    const std::string data_tag = "data";
    const auto tag = std::search(file.begin(), file.end(), data_tag.begin(), data_tag.end());
    ASSERT_NE(tag, file.end());
    constexpr std::size_t frame_bytes = 280;
    constexpr std::size_t frame_samples = 2048;
    // Skips the tag and its size, 8 bytes, and then three frames, which is where the fourth
    // begins.
    const std::size_t damaged_at = static_cast<std::size_t>(tag - file.begin()) + 8 + 3 * frame_bytes;
    ASSERT_LT(damaged_at + 2 * frame_bytes, file.size()); // frames follow the damaged one
    Bytes damaged = file;
    // Overwritten in place: the length and the beginning stay as they were, so the file still
    // passes as the buffer's source.
    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(damaged_at),
              damaged.begin() + static_cast<std::ptrdiff_t>(damaged_at + frame_bytes), 0xFF);
    write_file("MUSIC/LOOP.AT3", std::string(damaged.begin(), damaged.end()));
    // Only the first 256 bytes reach the guest buffer, so they can't reveal the damage further on.
    const std::uint32_t id = set_up(file, 0x100);
    // Without a source every decode would fail with another error, and the test would say nothing
    // about damaged frames.
    ASSERT_FALSE(kernel.atrac_slots[id].source_path.empty());
    ASSERT_EQ(kernel.atrac_slots[id].frame_bytes, frame_bytes);
    const Bytes reference = reference_pcm(media_fixture_dir() / "MUSIC" / "LOOP.AT3");
    ASSERT_GE(reference.size(), 4 * frame_samples * 4);
    for (std::size_t frame = 0; frame < 3; ++frame) {
        const Decoded d = decode(id);
        EXPECT_EQ(d.v0, 0u) << "frame " << frame;
        EXPECT_EQ(d.samples, frame_samples) << "frame " << frame;
        EXPECT_EQ(d.end, 0u) << "frame " << frame;
        const auto from = reference.begin() + static_cast<std::ptrdiff_t>(frame * frame_samples * 4);
        // Compares what this call delivered with the same stretch of the undamaged file, frame *
        // 8192 bytes in.
        EXPECT_TRUE(std::equal(d.pcm.begin(), d.pcm.end(), from, from + static_cast<std::ptrdiff_t>(d.pcm.size())))
            << "frame " << frame << " differs from the whole file's";
    }
    const Decoded at_damage = decode(id);
    EXPECT_EQ(at_damage.v0, 0u);
    EXPECT_EQ(at_damage.samples, 0u) << "the music went on past the damaged frame";
    EXPECT_EQ(at_damage.end, 1u);
}

TEST_F(Atrac, DecodeChecksItsOutputsFirst) {
    const std::uint32_t id = set_up_file("LOOP.AT3");
    // Null output addresses are skipped, but one that is given and can't be written makes the
    // whole call fail.
    EXPECT_EQ(call(sceAtracDecodeData, {id, pcm_out, outside_memory, 0, 0}), atrac_error_bad_address);
    EXPECT_EQ(call(sceAtracDecodeData, {id, 0x09FFF000, 0, 0, 0}), atrac_error_bad_address); // no room for 8 KiB
    EXPECT_EQ(call(sceAtracDecodeData, {7, pcm_out, 0, 0, 0}), atrac_error_bad_id);
    EXPECT_EQ(call(sceAtracDecodeData, {id, 0, words, 0, 0}), 0u); // no output buffer: decoded and dropped
    EXPECT_EQ(word(words), 2048u);
    // One frame in, after two refused calls and one good one on this id: the refusals consumed
    // nothing.
    EXPECT_EQ(kernel.atrac_slots[id].position, 2048u);
}

TEST_F(Atrac, BufferInformationForResetting) {
    const std::uint32_t id = set_up_file("LOOP.AT3");
    const AtracSlot& s = kernel.atrac_slots[id];
    // The last word of a 32-byte result block. The marker shows that the call writes that far.
    rt().memory.write32(words + 28, 0xFFFF);
    EXPECT_EQ(call(atrac_get_buffer_info_for_resetting, {id, 4096 + 5, words}), 0u);
    // Sample 4101 is rounded down to the start of its frame, 4101 / 2048 = 2, so the offset is two
    // 280-byte frames into the data.
    const std::uint32_t offset = s.data_offset + 2 * 280;
    EXPECT_EQ(word(words), buffer);
    // What can be written is limited by the rest of the file or by the buffer, whichever is
    // smaller.
    EXPECT_EQ(word(words + 4), std::min(s.file_size - offset, capacity));
    EXPECT_EQ(word(words + 8), 280u);
    EXPECT_EQ(word(words + 12), offset);
    EXPECT_EQ(word(words + 28), 0u);
    // A sample beyond the file: nothing writable, the offset capped at the file's size.
    EXPECT_EQ(call(atrac_get_buffer_info_for_resetting, {id, 0xFFFFFFFF, words}), 0u);
    EXPECT_EQ(word(words + 4), 0u);
    EXPECT_EQ(word(words + 12), s.file_size);
    // Only 16 bytes of memory are left there, half of what the block needs.
    EXPECT_EQ(call(atrac_get_buffer_info_for_resetting, {id, 0, 0x09FFFFF0}), atrac_error_bad_address);
    EXPECT_EQ(call(atrac_get_buffer_info_for_resetting, {4, 0, words}), atrac_error_bad_id);
}

TEST_F(Atrac, ProfileInstallationFreesEverySlot) {
    const std::uint32_t id = set_up_file("LOOP.AT3");
    // Decoding opens the slot's decoder, so there is one for the installation to close.
    decode(id);
    ASSERT_TRUE(audio_decoder_is_open(kernel.atrac_slots[id].decoder));
    install_profile(rt(), image_end);
    EXPECT_FALSE(kernel.atrac_slots[id].in_use);
    EXPECT_FALSE(audio_decoder_is_open(kernel.atrac_slots[id].decoder));
    EXPECT_TRUE(kernel.atrac_slots[id].source_path.empty());
    // LOOP.AT3 had set a loop start, so -1 shows that the slot went back to its initial values.
    EXPECT_EQ(kernel.atrac_slots[id].loop_start, -1);
}

} // namespace
} // namespace mox::test
