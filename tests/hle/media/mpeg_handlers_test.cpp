/*
 * Calls the sceMpeg handlers with guest register arguments and checks their return values, the
 * words they leave in guest memory and the state kept in kernel.mpeg_handles. The usual path is a
 * ring record, a handle created on it, a PSMF header put in guest memory and queried, then access
 * units, pictures or sound asked for through that handle. The query ties the handle to a movie
 * file, so tests that decode put the clip on the disc before it. The ring put tests also look at
 * registers and thread frames, because that handler sends the guest thread into a callback.
 */
#include "hle/kernel/thread_frames.h"
#include "hle/media/mpeg_handlers.h"
#include "hle/media/mpeg_handles.h"
#include "tests/hle/io/io_fixture.h"
#include "tests/hle/media/media_reference.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mox::test {
namespace {

using orvix::test::ScopedEnv;

// The areas must not overlap. The tightest spot is the second handle's work area in the stream id
// test: it starts at work + 0x10000 and ends exactly at header_at.
constexpr std::uint32_t ring = 0x09200000;       // the ring buffer record
constexpr std::uint32_t ring_data = 0x09210000;  // its packets
constexpr std::uint32_t handle = 0x09200100;     // the handle word
constexpr std::uint32_t work = 0x09220000;       // the work area
constexpr std::uint32_t header_at = 0x09240000;  // a PSMF header
constexpr std::uint32_t words = 0x09250000;      // output words and records
constexpr std::uint32_t picture_at = 0x09300000; // the picture buffer
constexpr std::uint32_t callback = 0x08800200;   // the game's ring callback

// In RGBA a row is 64 x 4 = 256 bytes and a picture 256 x 48 = 12288 bytes.
constexpr std::uint32_t clip_width = 64;
constexpr std::uint32_t clip_height = 48;

// Both switches are given no value for the whole test, so the caller's environment can't change a
// result. A test that wants one sets its own ScopedEnv in its body, which ends before these
// members do.
class Mpeg : public IoFixture {
protected:
    Mpeg() : diag_("MOX_MPEG_DIAG", std::nullopt), skip_("MOX_SKIP_MPEG", std::nullopt) {
        clip_ = file_bytes(media_fixture_dir() / "MOVIES" / "CLIP.PMF");
    }
    std::uint32_t call(Handler h, const std::vector<std::uint32_t>& args) { return invoke(h, args); }
    std::uint32_t word(std::uint32_t at) { return rt().memory.read32(at); }

    // Passes 2152 bytes for each packet, which is what the memory size query answers, though only
    // 2048 of them hold stream data. A count of -1 is cast first, so the product wraps as unsigned
    // arithmetic.
    std::uint32_t construct(std::int32_t packets) {
        return call(sceMpegRingbufferConstruct, {ring, static_cast<std::uint32_t>(packets), ring_data,
                                                 static_cast<std::uint32_t>(packets) * 2152, callback, 0x77});
    }
    std::uint32_t create() { return call(sceMpegCreate, {handle, work, 0x10000, ring}); }
    // at() throws for an absent handle, so this needs a create that succeeded. The reference ends
    // with sceMpegDelete, which removes the entry.
    MpegState& state() { return kernel.mpeg_handles.at(handle); }

    // The movie's PSMF header in guest memory, edited by change.
    void put_header(const std::function<void(Bytes&)>& change = {}) {
        // Works on a copy, so an edited header never changes clip_, which tests still write to the
        // disc or compare sizes with. The stream begins right after these 2048 bytes.
        Bytes h(clip_.begin(), clip_.begin() + 2048);
        if (change) {
            change(h);
        }
        rt().memory.copy_in(header_at, h.data(), h.size());
    }
    std::uint32_t query_offset() { return call(sceMpegQueryStreamOffset, {handle, header_at, words}); }
    // The relative path lets a test put the same movie deeper in the tree.
    void install_clip(const std::string& relative = "MOVIES/CLIP.PMF") {
        write_file(relative, std::string(clip_.begin(), clip_.end()));
    }
    // Create, the header of the clip and the clip on the disc.
    void open_movie() {
        // The file has to be there before query_offset, since that call searches for the source.
        // With nothing on the disc it still returns 0 and leaves source_path empty.
        install_clip();
        construct(16);
        ASSERT_EQ(create(), 0u);
        put_header();
        ASSERT_EQ(query_offset(), 0u);
    }
    // The handler reads the picture's address from guest memory, so words + 40 is set again before
    // each call. The word at words + 44 receives 1 with a picture and 0 when there is none.
    std::uint32_t avc_decode(std::uint32_t width) {
        rt().memory.write32(words + 40, picture_at);
        return call(sceMpegAvcDecode, {handle, words, width, words + 40, words + 44});
    }

    // Stores the low bytes of v with the most significant first: 0x801 in four bytes becomes 00 00
    // 08 01. The caller makes sure that at + bytes stays inside b.
    static void put_be(Bytes& b, std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
        }
    }

    Bytes clip_;

private:
    ScopedEnv diag_;
    ScopedEnv skip_;
};

TEST_F(Mpeg, MemorySizes) {
    EXPECT_EQ(call(sceMpegRingbufferQueryMemSize, {0}), 0u);
    EXPECT_EQ(call(sceMpegRingbufferQueryMemSize, {0xFFFFFFFF}), mpeg_error_bad_value);
    // 4 x 2152 = 8608.
    EXPECT_EQ(call(sceMpegRingbufferQueryMemSize, {4}), 8608u);
    EXPECT_EQ(call(sceMpegQueryMemSize, {}), 0x10000u);
}

TEST_F(Mpeg, RingConstructionFillsTheRecordAndChecksItsAreas) {
    // The handler keeps the caller's gp in the last word of the record, so a recognisable value
    // goes in first.
    ctx().gpr[reg::gp] = 0x08812340;
    // Junk in a field that must become zero shows that the handler writes it and doesn't rely on
    // clear memory.
    rt().memory.write32(ring + 4, 0xDEAD);
    EXPECT_EQ(construct(16), 0u);
    // Word 8 is the end of the packet data, counted with 2048 bytes a packet: 0x09210000 + 16 x
    // 2048 = 0x09218000. Word 10 stays 0 until a handle is created on the ring.
    const std::uint32_t expected[12] = {16, 0, 0,         0, 2048, ring_data, callback, 0x77, ring_data + 16 * 2048,
                                        0,  0, 0x08812340};
    for (std::uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(word(ring + 4 * i), expected[i]) << i;
    }
    EXPECT_EQ(construct(-1), mpeg_error_bad_address);
    // Only 16 bytes remain before the end of guest memory at 0x0A000000, too few for a record of
    // twelve words.
    EXPECT_EQ(call(sceMpegRingbufferConstruct, {0x09FFFFF0, 1, ring_data, 2152, callback, 0}), mpeg_error_bad_address);
    // One byte less than four packets need.
    EXPECT_EQ(call(sceMpegRingbufferConstruct, {ring, 4, ring_data, 4 * 2152 - 1, callback, 0}), mpeg_error_bad_value);
    // The area would need 8608 bytes, but only 4096 are left up to 0x0A000000.
    EXPECT_EQ(call(sceMpegRingbufferConstruct, {ring, 4, 0x09FFF000, 4 * 2152, callback, 0}), mpeg_error_bad_value);
}

// Follows one put through guest code: main jumps to the import, the handler redirects the thread
// to the callback, and the callback's return address leads back into the kernel, which updates the
// ring, restores the registers and goes on at main's ra.
TEST_F(Mpeg, RingPutRunsTheCallbackOnTheSameThreadAndReturnsThroughAddressFour) {
    construct(10);
    std::vector<std::uint32_t> seen;
    // Places the import at 0x08A00100, so that a guest jump there runs the handler.
    harness().define_import<260, "sceMpeg", 0xB240A59E>(0x08A00100);
    body(0x08800000, "main", [](Runtime&, AllegrexContext& c) {
        c.gpr[reg::a0] = ring;
        c.gpr[reg::a1] = 4;
        c.gpr[reg::a2] = 100;
        // A marker that the callback destroys; seeing it again in "after" proves that the
        // registers were restored.
        c.gpr[reg::s0] = 0x5150;
        c.gpr[reg::ra] = 0x08800100;
        c.pc = 0x08A00100;
    });
    body(callback, "callback", [&](Runtime&, AllegrexContext& c) {
        seen = {c.gpr[reg::a0], c.gpr[reg::a1], c.gpr[reg::a2], c.gpr[reg::ra], kernel.current_uid};
        c.gpr[reg::s0] = 0; // the callback may use any register
        // The callback answers with the number of packets it delivered. That count moves the ring
        // on and becomes the result of the put.
        c.gpr[reg::v0] = c.gpr[reg::a1];
        c.pc = c.gpr[reg::ra];
    });
    body(0x08800100, "after", [&](Runtime& r, AllegrexContext& c) {
        seen.push_back(c.gpr[reg::v0]);
        seen.push_back(c.gpr[reg::s0]);
        r.stop("done");
    });
    run_from(0x08800000);
    EXPECT_EQ(rt().stop_reason(), "done");
    EXPECT_EQ(trace, (std::vector<std::string>{"main", "callback", "after"}));
    // First what the callback was given: the write address, the count, the 0x77 from construction,
    // the return address and thread 0. Then what the caller got back: 4 packets and its own s0.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{ring_data, 4, 0x77, callback_return_address, 0, 4, 0x5150}));
    EXPECT_EQ(word(ring + 12), 4u); // filled
    EXPECT_EQ(word(ring + 8), 4u);  // write position
    EXPECT_FALSE(current_thread_has_frame());
}

// The count asked for is the smallest of the wanted packets, the available ones, the free ones and
// those left before the ring's end. At position 8 of 10 with 4 wanted, 2 are asked for although
// all ten are free, because one callback fills one unbroken stretch.
TEST_F(Mpeg, RingPutAsksForWhatFitsBeforeTheRingsEnd) {
    construct(10);
    // The filled count and position go into the ring record before the call. A count of 0 means
    // that no callback may start and that v0 is returned directly.
    struct Case {
        const char* what;
        std::uint32_t filled, position, wanted, available;
        std::uint32_t v0, count;
    };
    const Case cases[] = {
        {"ten free packets", 0, 0, 4, 100, 0, 4},  {"two before the end", 0, 8, 4, 100, 0, 2},
        {"the guest has fewer", 0, 0, 4, 3, 0, 3}, {"a full ring", 10, 0, 4, 100, 0, 0},
        {"nothing wanted", 0, 0, 0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt().memory.write32(ring + 12, c.filled);
        rt().memory.write32(ring + 8, c.position);
        // No guest code runs here, so the test sets the caller's registers by hand. The saved
        // frame must resume at this ra, not at the import's own address.
        ctx().gpr[reg::ra] = 0x08800100;
        ctx().pc = 0x08A00100;
        // Junk that must not reach the saved context, where v0 is expected to be 0.
        ctx().gpr[reg::v0] = 0xAAAA;
        const std::uint32_t v0 = call(sceMpegRingbufferPut, {ring, c.wanted, c.available});
        // With nothing to ask for, the put finishes at once: pc stays where it was and no frame is
        // pushed.
        if (c.count == 0) {
            EXPECT_EQ(v0, c.v0);
            EXPECT_EQ(ctx().pc, 0x08A00100u);
            EXPECT_FALSE(current_thread_has_frame());
            continue;
        }
        EXPECT_EQ(ctx().pc, callback);
        EXPECT_EQ(ctx().gpr[reg::a0], ring_data + c.position * 2048);
        EXPECT_EQ(ctx().gpr[reg::a1], c.count);
        const ThreadFrame& frame = kernel.thread_frames.at(0).back();
        EXPECT_EQ(frame.kind, FrameKind::MpegRingFrame);
        EXPECT_EQ(frame.ring_address, ring);
        EXPECT_EQ(frame.context.pc, 0x08800100u);
        EXPECT_EQ(frame.context.gpr[reg::v0], 0u);
        // The callback never returns in this test, so its frame is dropped by hand. If it stayed,
        // the next case would count as a put inside a callback and ask for nothing.
        kernel.thread_frames.clear();
    }
    rt().memory.write32(ring + 12, 10);
    EXPECT_EQ(call(sceMpegRingbufferAvailableSize, {ring}), 0u);
    rt().memory.write32(ring + 12, 3);
    // Ten packets less the three filled.
    EXPECT_EQ(call(sceMpegRingbufferAvailableSize, {ring}), 7u);
    EXPECT_EQ(call(sceMpegRingbufferAvailableSize, {0}), mpeg_error_bad_address);
}

TEST_F(Mpeg, RingPutInsideAnotherCallbackCallsNothing) {
    construct(10);
    // A default frame on the current thread is enough to make the put see a callback in progress.
    // It returns 0 and must not push a second frame.
    kernel.thread_frames[0].push_back(ThreadFrame{});
    ctx().pc = 0x08A00100;
    EXPECT_EQ(call(sceMpegRingbufferPut, {ring, 4, 100}), 0u);
    EXPECT_EQ(ctx().pc, 0x08A00100u);
    EXPECT_EQ(kernel.thread_frames.at(0).size(), 1u);
    // Dropped so that the setup checks below are reached without a callback in progress.
    kernel.thread_frames.clear();
    rt().memory.write32(ring + 24, 0); // no callback
    EXPECT_EQ(call(sceMpegRingbufferPut, {ring, 4, 100}), mpeg_error_bad_setup);
    EXPECT_EQ(call(sceMpegRingbufferPut, {0x09FFFFF0, 4, 100}), mpeg_error_bad_value);
}

TEST_F(Mpeg, CreateWritesTheHandleAreaAndDestructClearsTheRing) {
    construct(16);
    // One byte less than sceMpegQueryMemSize asks for.
    EXPECT_EQ(call(sceMpegCreate, {handle, work, 0xFFFF, ring}), mpeg_error_bad_value);
    EXPECT_EQ(create(), 0u);
    // The handle word points 48 bytes into the work area, where the signature starts, not at the
    // area itself.
    EXPECT_EQ(word(handle), work + 48);
    // The literal is split because "\0001" would be read as one octal escape followed by "1". The
    // explicit length of 12 keeps both zero bytes.
    EXPECT_EQ(guest_bytes(work + 48, 12), std::string("LIBMPEG\0"
                                                      "001\0",
                                                      12));
    EXPECT_EQ(word(work + 60), 0xFFFFFFFFu);
    EXPECT_EQ(word(work + 64), ring);
    EXPECT_EQ(word(work + 68), ring_data + 16 * 2048);
    // The ring points back to its handle; destructing the ring clears this link and the filled
    // count.
    EXPECT_EQ(word(ring + 40), handle);
    EXPECT_EQ(state().ring_address, ring);
    // Create opens no video decoder; it is open once a picture has been decoded.
    EXPECT_FALSE(audio_decoder_is_open(state().video));

    rt().memory.write32(ring + 12, 5);
    EXPECT_EQ(call(sceMpegRingbufferDestruct, {ring}), 0u);
    EXPECT_EQ(word(ring + 12), 0u);
    EXPECT_EQ(word(ring + 40), 0u);
    // A null ring is accepted here, while a null handle is refused by sceMpegDelete below.
    EXPECT_EQ(call(sceMpegRingbufferDestruct, {0}), 0u);

    EXPECT_EQ(call(sceMpegDelete, {handle}), 0u);
    EXPECT_EQ(kernel.mpeg_handles.count(handle), 0u);
    EXPECT_EQ(call(sceMpegDelete, {handle}), 0u); // unknown but valid
    EXPECT_EQ(call(sceMpegDelete, {0}), mpeg_error_bad_address);
}

// Being set is what counts: even "0" makes create fail, and no handle is left behind.
TEST_F(Mpeg, SkipMpegRefusesCreateWhateverItsValue) {
    construct(16);
    ScopedEnv skip("MOX_SKIP_MPEG", "0");
    EXPECT_EQ(create(), mpeg_error_skipped);
    EXPECT_EQ(kernel.mpeg_handles.count(handle), 0u);
}

// Each case spoils one property of a good header: the last version digit, the magic, or the stream
// offset, which must be neither 0 nor off a 2048-byte boundary.
TEST_F(Mpeg, BadHeadersWriteZeroAndFail) {
    construct(16);
    create();
    const struct {
        const char* what;
        std::function<void(Bytes&)> change;
    } cases[] = {
        {"version 0016", [](Bytes& h) { h[7] = '6'; }},     {"version 0011", [](Bytes& h) { h[7] = '1'; }},
        {"not PSMF", [](Bytes& h) { h[0] = 'X'; }},         {"offset 0x801", [](Bytes& h) { put_be(h, 8, 0x801, 4); }},
        {"offset 0", [](Bytes& h) { put_be(h, 8, 0, 4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_header(c.change);
        // Junk first, so that the zero read afterwards must come from the failing call.
        rt().memory.write32(words, 0x1234);
        EXPECT_EQ(query_offset(), mpeg_error_bad_setup);
        EXPECT_EQ(word(words), 0u);
        EXPECT_FALSE(state().header_known);
    }
    put_header();
    EXPECT_EQ(call(sceMpegQueryStreamOffset, {handle + 4, header_at, words}), mpeg_error_bad_value);
    // Leaves 1024 bytes before the end of guest memory, half of what a header takes.
    EXPECT_EQ(call(sceMpegQueryStreamOffset, {handle, 0x09FFFC00, words}), mpeg_error_bad_value);
}

// An offset of 0 fails sceMpegQueryStreamOffset but passes here, and the size still comes out as
// the file's length without its header. An offset of 0x801 is refused by both.
TEST_F(Mpeg, StreamSizeNeedsNoHandleAndTakesOffsetZero) {
    put_header([](Bytes& h) { put_be(h, 8, 0, 4); });
    EXPECT_EQ(call(sceMpegQueryStreamSize, {header_at, words}), 0u);
    EXPECT_EQ(word(words), clip_.size() - 2048);
    put_header([](Bytes& h) { put_be(h, 8, 0x801, 4); });
    EXPECT_EQ(call(sceMpegQueryStreamSize, {header_at, words}), mpeg_error_bad_setup);
    EXPECT_EQ(word(words), 0u);
    EXPECT_EQ(call(sceMpegQueryStreamSize, {header_at, 0}), mpeg_error_bad_value);
}

// Games may query the same header repeatedly, and that must not rewind the movie. A changed end
// time makes it a new movie: both counts return to 0 and the decoder is closed.
TEST_F(Mpeg, TheSameHeaderKeepsTheCountsAnotherEndTimeResetsThem) {
    open_movie();
    EXPECT_EQ(word(words), 2048u);
    EXPECT_EQ(state().source_path, root() / "MOVIES" / "CLIP.PMF");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(call(sceMpegGetAvcAu, {handle, 1, words + 64, 0}), 0u);
        ASSERT_EQ(call(sceMpegGetAtracAu, {handle, 2, words + 64, 0}), 0u);
    }
    // Opens the decoder, so that the next query has something to keep.
    ASSERT_EQ(avc_decode(0), 0u);
    EXPECT_EQ(query_offset(), 0u);
    EXPECT_EQ(state().avc_au_count, 3u);
    EXPECT_EQ(state().atrac_au_count, 3u);
    EXPECT_TRUE(audio_decoder_is_open(state().video));

    // The end time is a six-byte field at 0x5A; 90000 + 10 x 3003 = 120030 differs from the clip's
    // own. The size and stream are untouched, so the search still finds the file.
    put_header([](Bytes& h) { put_be(h, 0x5A, 90000 + 10 * 3003, 6); });
    EXPECT_EQ(query_offset(), 0u);
    EXPECT_EQ(state().avc_au_count, 0u);
    EXPECT_EQ(state().atrac_au_count, 0u);
    EXPECT_FALSE(audio_decoder_is_open(state().video));
    EXPECT_EQ(state().source_path, root() / "MOVIES" / "CLIP.PMF"); // searched again
    EXPECT_EQ(state().header.end_time, 90000u + 10 * 3003);
}

// Ids come from one counter shared by all handles, so the registrations get 1, 2 and 3 in turn.
// Each handle accepts only its own ids, and each id can be unregistered once.
TEST_F(Mpeg, StreamIdsCountAcrossHandlesAndTheRun) {
    construct(16);
    create();
    constexpr std::uint32_t other = handle + 0x40;
    ASSERT_EQ(call(sceMpegCreate, {other, work + 0x10000, 0x10000, ring}), 0u);
    EXPECT_EQ(call(sceMpegRegistStream, {handle, 0, 0}), 1u);
    EXPECT_EQ(call(sceMpegRegistStream, {other, 1, 0}), 2u);
    EXPECT_EQ(call(sceMpegRegistStream, {handle, 1, 0}), 3u);
    EXPECT_EQ(state().streams.at(3).type, 1u);
    EXPECT_EQ(call(sceMpegRegistStream, {handle + 4, 0, 0}), mpeg_error_bad_setup);
    EXPECT_EQ(call(sceMpegUnRegistStream, {handle, 2}), mpeg_error_bad_setup); // another handle's
    EXPECT_EQ(call(sceMpegUnRegistStream, {handle, 1}), 0u);
    EXPECT_EQ(call(sceMpegUnRegistStream, {handle, 1}), mpeg_error_bad_setup);
    EXPECT_EQ(call(sceMpegFlushAllStream, {handle}), 0u);
    EXPECT_EQ(call(sceMpegFlushAllStream, {handle + 4}), mpeg_error_bad_setup);
}

TEST_F(Mpeg, TheSourceAmongRegisteredFilesMatchesWidthAndHeightTheWalkDoesNot) {
    construct(16);
    create();
    // A registered file of the same size and stream whose picture size differs, outside the disc.
    Bytes other = clip_;
    // Changes only the picture size in the header. The length stays equal, so a check of the size
    // alone would wrongly take this file.
    other[0x8E] = 5;
    // Lies beside the root, where the walk over the disc can't reach it, and takes the root's name
    // to stay apart from other tests' files.
    const fs::path outside = root().parent_path() / (root().filename().string() + "-other.pmf");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // query reads it.
    std::ofstream(outside, std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
    io().registered_files["a"] = RegisteredFile{outside, 40, other.size()};
    install_clip("MOVIES/SUB/CLIP.PMF");
    put_header();
    ASSERT_EQ(query_offset(), 0u);
    EXPECT_EQ(state().source_path, root() / "MOVIES" / "SUB" / "CLIP.PMF"); // found by the walk
    // A new handle knows no header yet, so the query after the next create searches again.
    call(sceMpegDelete, {handle});

    // The registered copy that matches wins over the walk.
    const fs::path same = root().parent_path() / (root().filename().string() + "-same.pmf");
    fs::copy_file(root() / "MOVIES" / "SUB" / "CLIP.PMF", same);
    io().registered_files["b"] = RegisteredFile{same, 80, clip_.size()};
    create();
    ASSERT_EQ(query_offset(), 0u);
    EXPECT_EQ(state().source_path, same);
    // Both files are outside the root, so the test removes them itself.
    fs::remove(outside);
    fs::remove(same);
}

// A handle has two buffers, numbered 1 and 2, and 0 means that both are taken. A freed number is
// given out again, and freeing one that isn't taken is an error.
TEST_F(Mpeg, ElementaryStreamBuffers) {
    construct(16);
    create();
    EXPECT_EQ(call(sceMpegMallocAvcEsBuf, {handle}), 1u);
    EXPECT_EQ(call(sceMpegMallocAvcEsBuf, {handle}), 2u);
    EXPECT_EQ(call(sceMpegMallocAvcEsBuf, {handle}), 0u);
    EXPECT_EQ(call(sceMpegFreeAvcEsBuf, {handle, 2}), 0u);
    EXPECT_EQ(call(sceMpegFreeAvcEsBuf, {handle, 2}), mpeg_error_bad_setup);
    EXPECT_EQ(call(sceMpegFreeAvcEsBuf, {handle, 3}), mpeg_error_bad_setup);
    EXPECT_EQ(call(sceMpegMallocAvcEsBuf, {handle}), 2u);
    EXPECT_EQ(call(sceMpegMallocAvcEsBuf, {handle + 4}), mpeg_error_bad_setup);
    EXPECT_EQ(call(sceMpegQueryAtracEsSize, {handle, words, words + 4}), 0u);
    EXPECT_EQ(word(words), 2112u);
    EXPECT_EQ(word(words + 4), 8192u);
    EXPECT_EQ(call(sceMpegQueryAtracEsSize, {handle, words, 0}), mpeg_error_bad_value);
    // One of the bytes that sceMpegInitAu must clear; the 24-byte record becomes eight zero bytes,
    // eight 0xFF bytes and eight zero bytes.
    rt().memory.write32(words + 16, 7);
    EXPECT_EQ(call(sceMpegInitAu, {handle, 0, words}), 0u);
    EXPECT_EQ(guest_bytes(words, 24), std::string(8, '\0') + std::string(8, '\xFF') + std::string(8, '\0'));
    EXPECT_EQ(call(sceMpegInitAu, {handle + 4, 0, words}), mpeg_error_bad_value);
}

TEST_F(Mpeg, AccessUnitsUpToTheLimitOfTheHeader) {
    construct(16);
    create();
    // Start 0 and end 27027 are nine steps of 3003 apart. Both ends count, so ten units are given,
    // and the sound is held to the same ten.
    put_header([](Bytes& h) {
        put_be(h, 0x54, 0, 6);
        put_be(h, 0x5A, 3003 * 9, 6);
    });
    ASSERT_EQ(query_offset(), 0u);
    for (std::uint64_t n = 0; n < 10; ++n) {
        rt().memory.write32(words + 40, 0);
        ASSERT_EQ(call(sceMpegGetAvcAu, {handle, 0x22, words, words + 40}), 0u) << n;
        EXPECT_EQ(word(words), 0u);
        // The time is stored with its high word first, so the low word is at + 4. For n = 9 it is
        // 27027, and the second time, one picture behind, is 24024; the first unit has 0 for both.
        EXPECT_EQ(word(words + 4), n * 3003);
        EXPECT_EQ(word(words + 12), n == 0 ? 0 : (n - 1) * 3003);
        EXPECT_EQ(word(words + 16), 0x22u);
        EXPECT_EQ(word(words + 20), 2048u);
        EXPECT_EQ(word(words + 40), 1u);
        ASSERT_EQ(call(sceMpegGetAtracAu, {handle, 0x33, words + 64, 0}), 0u);
        // Sound units advance by 4180, and their two times are equal.
        EXPECT_EQ(word(words + 64 + 4), n * 4180);
        EXPECT_EQ(word(words + 64 + 12), n * 4180);
    }
    EXPECT_EQ(call(sceMpegGetAvcAu, {handle, 0x22, words, 0}), mpeg_error_no_au);
    // Running out clears the two times but leaves the word after them as it was.
    EXPECT_EQ(guest_bytes(words, 16), std::string(16, '\0'));
    EXPECT_EQ(word(words + 16), 0x22u);
    EXPECT_EQ(call(sceMpegGetAtracAu, {handle, 0x33, words + 64, 0}), mpeg_error_no_au);
    EXPECT_EQ(call(sceMpegGetAvcAu, {handle, 0, 0x09FFFFF0, 0}), mpeg_error_bad_setup);
    EXPECT_EQ(call(sceMpegGetAvcAu, {handle + 4, 0, words, 0}), mpeg_error_bad_setup);
}

TEST_F(Mpeg, TheLimitSwitchCountsInCNotation) {
    ScopedEnv limit("MOX_MPEG_AU_LIMIT", "0x10");
    construct(16);
    create(); // no header: the switch alone limits
    int avc = 0;
    // The 100 ends the loop if the switch has no effect, so the test fails and doesn't hang.
    while (call(sceMpegGetAvcAu, {handle, 0, words, 0}) == 0 && avc < 100) {
        ++avc;
    }
    int atrac = 0;
    while (call(sceMpegGetAtracAu, {handle, 0, words, 0}) == 0 && atrac < 100) {
        ++atrac;
    }
    EXPECT_EQ(avc, 16);
    EXPECT_EQ(atrac, 16);
}

TEST_F(Mpeg, PicturesAreTheMoviesFramesAtTheGivenStride) {
    open_movie();
    const std::vector<Bytes> reference = reference_pictures(media_fixture_dir() / "MOVIES" / "CLIP.PMF");
    ASSERT_EQ(reference.size(), 60u);
    const std::size_t row = clip_width * 4;
    // Counts the pictures decoded so far across both loops, since each successful decode moves the
    // movie on by one.
    std::size_t shown = 0;
    // A stride of 0 means the picture's own width, so rows are 256 bytes apart; with 128 they are
    // 512 apart and half of each is padding.
    for (const std::uint32_t stride : {0u, 128u}) {
        SCOPED_TRACE(stride);
        rt().memory.zero(picture_at, 128 * 4 * clip_height);
        rt().memory.write32(picture_at + row, 0xCAFEF00D); // beyond the width: left alone at a stride of 128
        ASSERT_EQ(avc_decode(stride), 0u);
        EXPECT_EQ(word(words + 44), 1u);
        const std::size_t pitch = (stride == 0 ? clip_width : stride) * 4;
        for (std::uint32_t y = 0; y < clip_height; ++y) {
            ASSERT_EQ(guest_bytes(picture_at + static_cast<std::uint32_t>(y * pitch), row),
                      std::string(reference[shown].begin() + static_cast<std::ptrdiff_t>(y * row),
                                  reference[shown].begin() + static_cast<std::ptrdiff_t>((y + 1) * row)))
                << y;
        }
        if (stride == 128) {
            EXPECT_EQ(word(picture_at + row), 0xCAFEF00Du);
        }
        ++shown;
    }
    // Narrower than the 64-pixel picture. The refusal uses up no picture, as the loop below goes
    // on with the third.
    EXPECT_EQ(avc_decode(32), mpeg_error_picture_width);
    for (; shown < 60; ++shown) {
        ASSERT_EQ(avc_decode(0), 0u) << shown;
        ASSERT_EQ(guest_bytes(picture_at, row * clip_height),
                  std::string(reference[shown].begin(), reference[shown].end()))
            << shown;
    }
    EXPECT_EQ(avc_decode(0), mpeg_error_no_picture);
    EXPECT_EQ(word(words + 44), 0u);
    EXPECT_EQ(avc_decode(0), mpeg_error_no_picture); // the decoder stays at the end
    EXPECT_EQ(call(sceMpegAvcDecodeStop, {handle, 0, words, words + 44}), 0u);
    EXPECT_EQ(call(sceMpegAvcDecodeStop, {handle, 0, words, 0}), mpeg_error_bad_value);
    EXPECT_EQ(call(sceMpegAvcDecodeStop, {handle + 4, 0, words, words}), mpeg_error_bad_setup);
}

TEST_F(Mpeg, DecodeChecksTheHeaderAndTheBuffer) {
    construct(16);
    create();
    EXPECT_EQ(avc_decode(0), mpeg_error_bad_value); // no header yet
    install_clip();
    put_header();
    query_offset();
    rt().memory.write32(words + 40, 0);
    EXPECT_EQ(call(sceMpegAvcDecode, {handle, words, 0, words + 40, words + 44}), mpeg_error_bad_value);
    // The picture takes 12288 bytes and only 4096 are left.
    rt().memory.write32(words + 40, 0x09FFF000); // no room for 48 rows
    EXPECT_EQ(call(sceMpegAvcDecode, {handle, words, 0, words + 40, words + 44}), mpeg_error_bad_value);
    EXPECT_EQ(call(sceMpegAvcDecode, {handle, words, 0, words + 40, 0}), mpeg_error_bad_value);
}

TEST_F(Mpeg, TheMoviesSoundComesInBlocksThenSilence) {
    open_movie();
    // The expected sound is the whole file decoded at once, so this checks how the handler cuts it
    // up: 20 blocks of 8192 bytes, each 2048 stereo samples of 16 bits.
    PmfAudioDecoderOwner expected = make_pmf_audio_decoder();
    ASSERT_TRUE(decode_pmf_audio(expected, root() / "MOVIES" / "CLIP.PMF"));
    const Bytes& pcm = expected->pcm;
    ASSERT_EQ(pcm.size(), 20u * 8192u);
    for (std::size_t block = 0; block < 20; ++block) {
        ASSERT_EQ(call(sceMpegAtracDecode, {handle, words, picture_at, 0}), 0u);
        ASSERT_EQ(guest_bytes(picture_at, 8192),
                  std::string(pcm.begin() + static_cast<std::ptrdiff_t>(block * 8192),
                              pcm.begin() + static_cast<std::ptrdiff_t>((block + 1) * 8192)))
            << block;
    }
    // Makes the buffer differ from silence, so that the zeros must have been written by the call.
    rt().memory.write32(picture_at, 0x12345678);
    EXPECT_EQ(call(sceMpegAtracDecode, {handle, words, picture_at, 0}), 0u);
    EXPECT_EQ(guest_bytes(picture_at, 8192), std::string(8192, '\0'));
    EXPECT_EQ(call(sceMpegAtracDecode, {handle, words, 0x09FFF000, 0}), mpeg_error_bad_value);
}

TEST_F(Mpeg, AMovieWithoutSourceGivesNoPictureAndSilence) {
    construct(16);
    create();
    put_header();
    ASSERT_EQ(query_offset(), 0u); // nothing on the disc: still accepted
    EXPECT_TRUE(state().source_path.empty());
    EXPECT_EQ(avc_decode(0), mpeg_error_no_picture);
    rt().memory.write32(picture_at, 0x12345678);
    EXPECT_EQ(call(sceMpegAtracDecode, {handle, words, picture_at, 0}), 0u);
    EXPECT_EQ(guest_bytes(picture_at, 8192), std::string(8192, '\0'));
}

TEST_F(Mpeg, ADamagedMovieFileGivesNoPictureAndSilence) {
    construct(16);
    create();
    // The file has the movie's header and size, but its stream is zero-filled.
    Bytes damaged(clip_.size(), 0);
    // With the header and size intact the search accepts the file, so the damage shows only when
    // decoding starts.
    std::copy(clip_.begin(), clip_.begin() + 2048, damaged.begin());
    write_file("MOVIES/CLIP.PMF", std::string(damaged.begin(), damaged.end()));
    put_header();
    ASSERT_EQ(query_offset(), 0u);
    EXPECT_FALSE(state().source_path.empty());
    EXPECT_EQ(avc_decode(0), mpeg_error_no_picture);
    EXPECT_EQ(call(sceMpegAtracDecode, {handle, words, picture_at, 0}), 0u);
    EXPECT_EQ(guest_bytes(picture_at, 8192), std::string(8192, '\0'));
}

TEST_F(Mpeg, DiagnosticLinesNameTheFramesOneAndThirtyOne) {
    open_movie();
    // Set before the first decode, which opens the decoder; the line about the opening therefore
    // falls inside the captured output.
    ScopedEnv diag("MOX_MPEG_DIAG", "1");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 31; ++i) {
        ASSERT_EQ(avc_decode(0), 0u);
    }
    const std::string lines = testing::internal::GetCapturedStderr();
    std::vector<std::string> frames;
    // Cuts out each frame line from its marker to the line's end. Other diagnostic lines are left
    // out of the count.
    for (std::size_t at = lines.find("[mpeg] frame #"); at != std::string::npos;
         at = lines.find("[mpeg] frame #", at + 1)) {
        frames.push_back(lines.substr(at, lines.find('\n', at) - at));
    }
    ASSERT_EQ(frames.size(), 2u) << lines;
    // rfind with position 0 tests only the start of the line.
    EXPECT_EQ(frames[0].rfind("[mpeg] frame #1 -> 0x09300000 non_black=", 0), 0u) << frames[0];
    // 3072 is the number of pixels, 64 x 48. No display buffer has been set in this test, so its
    // address and count are 0.
    EXPECT_NE(frames[0].find("/3072 (display fb 0x00000000 non_black=0)"), std::string::npos) << frames[0];
    EXPECT_EQ(frames[1].rfind("[mpeg] frame #31 -> ", 0), 0u) << frames[1];
    EXPECT_NE(lines.find("[mpeg] decoder opened \""), std::string::npos);
}

} // namespace
} // namespace mox::test
