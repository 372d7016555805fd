// Property lists in the forms the platform reads: the XML we write and the
// binary form another writer may choose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <plist/plist.h>

#include "platform/fskit/PropertyList.h"

using namespace brelvaro::framework;

namespace {
std::optional<PropertyDictionary> parse(const std::string& text)
{
    // The span only views the text, without copying it, and is used within this call.
    return propertyListDictionary(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The values test exactness: the fraction .25 has an exact binary form, the byte count is 2^36 and
// needs more than 32 bits, and the name holds characters outside ASCII.
const PropertyDictionary sample{{"bsd", std::string("disk4s2")},
                                {"zeit", 1700000000.25},
                                {"bytes", std::uint64_t(68719476736)},
                                {"name", std::string("Übung „1“")},
                                {"aktiv", true}};

TEST(PropertyList, XMLRoundTrip)
{
    const std::string xml = xmlPropertyList(sample);
    EXPECT_NE(xml.find("<plist version=\"1.0\">"), std::string::npos) << xml;
    EXPECT_EQ(parse(xml), sample);
}

TEST(PropertyList, BinaryIsRead)
{
    std::optional<PropertyDictionary> fromXML = parse(xmlPropertyList(sample));
    ASSERT_TRUE(fromXML);
    plist_t root = nullptr;
    const std::string xml = xmlPropertyList(sample);
    plist_from_xml(xml.data(), std::uint32_t(xml.size()), &root);
    char* binary = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &binary, &length);
    plist_free(root);
    // The bytes are copied so that libplist's buffer can be freed before the assertion below,
    // which may leave the test early.
    const std::string bytes(binary, length);
    std::free(binary);
    // Makes sure the binary form is what gets parsed next.
    ASSERT_EQ(bytes.rfind("bplist00", 0), 0u);
    EXPECT_EQ(parse(bytes), sample);
}

TEST(PropertyList, OnlyDictionariesAreRead)
{
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("keine Eigenschaftsliste"));
    // A well-formed list whose root is a string is refused too.
    EXPECT_FALSE(parse("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>"));
    std::optional<PropertyDictionary> nested =
        parse("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array/></dict></plist>");
    ASSERT_TRUE(nested);
    // A value of a kind not supported keeps its key and does not spoil the dictionary.
    EXPECT_EQ(nested->at("a"), PropertyValue(PropertyOther{}));
}
} // namespace
