#pragma once
// An XMP packet read as a tree: its schemas (by namespace, in the order they first appear)
// with their properties, nested as the RDF gives them. Our own reader of RDF/XML on Qt's XML
// stream reader, so that the about attribute, structures and arrays keep their shape.
#include <QString>
#include <vector>

namespace platform {

enum TXmpPropertyKind { xpkSimple, xpkStructure, xpkAltArray, xpkBagArray, xpkSeqArray };

struct TXmpProperty {
  QString Name;  // the local name; an item of an alternative array: its language ("" when none)
  TXmpPropertyKind Kind = xpkSimple;
  QString Value;
  std::vector<TXmpProperty> SubProperties;  // the fields of a structure, the items of an array
};

struct TXmpSchema {
  QString NamespaceURI;
  QString Prefix;
  std::vector<TXmpProperty> Properties;
};

struct TXmpPacket {
  QString AboutAttributeValue;
  std::vector<TXmpSchema> Schemas;
};

// False when the bytes are not a well-formed XMP packet.
bool TryLoadXmpPacket(const char* data, size_t size, TXmpPacket& packet);

}  // namespace platform
