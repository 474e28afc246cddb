/*
 * Turns property trees into JSON text and back, over strings or data streams. Both reading methods
 * end in Parse, which runs ReadJson and then ConvertDocument; Serialize gets its text from
 * ToString. Documents are held whole in memory in both directions.
 */
#include "sdk/core/PropertySerializer.h"

#include "sdk/core/PropertySerializerParts.h"

namespace Tolbek {
namespace Core {

SerializationException::~SerializationException() noexcept = default;

namespace {

void Parse(Property& tree, std::string const& text, bool acceptPlain, std::string const& name)
{
    Serialization::Failure const failure(name);
    Serialization::JsonValue const root = Serialization::ReadJson(text, failure);
    Property result;
    // The tree's current name is passed on because a plain document has none for its root.
    Serialization::ConvertDocument(root, result, acceptPlain, tree.GetName(), failure);
    tree.Swap(result); // only now, so that a failure leaves the caller's tree untouched
}

} // namespace

std::string PropertySerializer::ToString(Property const& tree, bool plain)
{
    return Serialization::WriteDocument(tree, plain) + '\n';
}

void PropertySerializer::FromString(Property& tree, std::string const& text, bool acceptPlain)
{
    Parse(tree, text, acceptPlain, std::string());
}

void PropertySerializer::Serialize(Property const& tree, boost::intrusive_ptr<IDataOutput> output, bool plain)
{
    if (!output)
        BOOST_THROW_EXCEPTION(AddStack(IOException() << TagDescription("Property serializer given no output")));
    // The text is complete before the first write, so a tree that cannot be converted leaves the
    // output unwritten.
    std::string const text = ToString(tree, plain);
    output->Write(text.data(), text.size());
    output->Close();
}

void PropertySerializer::Deserialize(Property& tree, boost::intrusive_ptr<IDataInput> input, bool acceptPlain)
{
    if (!input)
        BOOST_THROW_EXCEPTION(AddStack(IOException() << TagDescription("Property serializer given no input")));
    std::string text;
    char buffer[65536];
    for (;;) {
        // A read may return less than a full buffer; only 0 ends the loop.
        std::size_t const got = input->Read(buffer, sizeof buffer);
        if (got == 0)
            break;
        text.append(buffer, got);
    }
    Parse(tree, text, acceptPlain, input->GetName());
}

} // namespace Core
} // namespace Tolbek
