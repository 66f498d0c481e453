// The cap on one attribute's values as an IPP answer streams in, whatever pieces it comes in.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ipp_value_cap.h"

namespace {

using platform::detail::IppValueCap;
using platform::detail::kMaxIppValuesPerAttribute;

// Encodes IPP answers in memory with libcups, passes them through IppValueCap in pieces of several
// sizes, and has libcups read the result again. AppendTo and ReadFrom are the callbacks that let
// ippWriteIO and ippReadIO work on a string instead of a connection. The test compares what the
// cap let through with what was sent, and its count of values left out with the surplus.
ssize_t AppendTo(void* context, ipp_uchar_t* data, size_t length) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
}

// A read position in a string it does not own, so the string must outlive it. The position moves
// only by what was copied and so stays at or below the size.
struct Source {
    const std::string* bytes;
    std::size_t at = 0;
};

ssize_t ReadFrom(void* context, ipp_uchar_t* data, size_t length) {
    auto* source = static_cast<Source*>(context);
    // Cut to what is left, so at the end the callback returns 0, which tells libcups that no more
    // data will come.
    const std::size_t part = std::min(length, source->bytes->size() - source->at);
    std::memcpy(data, source->bytes->data() + source->at, part);
    source->at += part;
    return static_cast<ssize_t>(part);
}

// Takes over the message: it is deleted here, and the caller must not use it afterwards.
std::string Encoded(ipp_t* ipp) {
    std::string bytes;
    ippWriteIO(&bytes, AppendTo, 1, nullptr, ipp);
    ippDelete(ipp);
    return bytes;
}

// An answer with a long keyword list, a long list of collections and a plain attribute after.
std::string Answer(int values) {
    ipp_t* answer = ippNew();
    ippSetStatusCode(answer, IPP_STATUS_OK);
    ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
                 "utf-8");
    std::vector<std::string> names;
    for (int i = 0; i < values; ++i) names.push_back("oe_m" + std::to_string(i) + "_1x1in");
    // The pointers are taken only once names is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<const char*> pointers;
    for (const std::string& name : names) pointers.push_back(name.c_str());
    ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", values, nullptr,
                  pointers.data());
    ipp_attribute_t* cols = nullptr;
    for (int i = 0; i < values; ++i) {
        ipp_t* col = ippNew();
        ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", i);
        ipp_t* inner = ippNew();
        ippAddString(inner, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-key", nullptr, "k");
        ippAddCollection(col, IPP_TAG_ZERO, "media-size", inner);
        // The outer collection holds its own reference, so this gives up only the one from ippNew.
        // The same goes for col below.
        ippDelete(inner);
        if (cols == nullptr) {
            cols = ippAddCollection(answer, IPP_TAG_PRINTER, "media-col-database", col);
        } else {
            // Setting the element at index count appends one. The attribute goes in by address
            // because libcups may move it when it grows.
            ippSetCollection(answer, &cols, ippGetCount(cols), col);
        }
        ippDelete(col);
    }
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "LS820");
    return Encoded(answer);
}

TEST(IppValueCap, ValuesBeyondTheCapAreLeftOutAndEverythingElseReadsAsSent) {
    // 900 values over the cap, in each of the two long attributes.
    const int sent = static_cast<int>(kMaxIppValuesPerAttribute) + 900;
    const std::string answer = Answer(sent);
    const std::string small = Answer(20);
    // One-byte pieces split every length and name across calls, seven bytes cut at shifting
    // places, and 65536 bring many values in one call. The outcome must be the same each time.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        SCOPED_TRACE(piece);
        // The cap is the caller's because it carries its state from one Feed to the next and is
        // asked for its count afterwards. A new stream needs a new cap.
        auto capped = [piece](const std::string& bytes, IppValueCap& cap) {
            std::string kept;
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                cap.Feed(bytes.data() + at, std::min(piece, bytes.size() - at), kept);
            }
            return kept;
        };
        IppValueCap smallCap;
        EXPECT_EQ(capped(small, smallCap), small);  // under the cap: byte for byte
        EXPECT_EQ(smallCap.LeftOut(), 0u);

        IppValueCap cap;
        const std::string kept = capped(answer, cap);
        // 2 * 900 = 1800. A collection counts as one value, whatever members and inner collections
        // it has.
        EXPECT_EQ(cap.LeftOut(), 2u * (sent - kMaxIppValuesPerAttribute));
        Source source{&kept};
        ipp_t* read = ippNew();
        // IPP_STATE_DATA means that libcups read through to the end of the attributes, so the
        // shortened stream is still well formed.
        ASSERT_EQ(ippReadIO(&source, ReadFrom, 1, nullptr, read), IPP_STATE_DATA);
        ipp_attribute_t* media = ippFindAttribute(read, "media-supported", IPP_TAG_KEYWORD);
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(ippGetCount(media), static_cast<int>(kMaxIppValuesPerAttribute));
        // The first 4096 values are the ones kept: index 4095 still holds the value that was sent
        // as number 4095.
        EXPECT_STREQ(ippGetString(media, 4095, nullptr), "oe_m4095_1x1in");
        ipp_attribute_t* cols =
            ippFindAttribute(read, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
        ASSERT_NE(cols, nullptr);
        ASSERT_EQ(ippGetCount(cols), static_cast<int>(kMaxIppValuesPerAttribute));
        ipp_t* last = ippGetCollection(cols, 4095);
        EXPECT_EQ(ippGetInteger(ippFindAttribute(last, "x-dimension", IPP_TAG_INTEGER), 0), 4095);
        // The last collection kept is whole, with its nested one, so the cut falls between
        // collections and not inside one.
        EXPECT_NE(ippFindAttribute(last, "media-size", IPP_TAG_BEGIN_COLLECTION), nullptr);
        // This attribute follows the two shortened ones, so finding it shows that the cap starts
        // afresh with each attribute.
        ipp_attribute_t* name = ippFindAttribute(read, "printer-name", IPP_TAG_NAME);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(ippGetString(name, 0, nullptr), "LS820");
        ippDelete(read);
    }
}

}  // namespace
