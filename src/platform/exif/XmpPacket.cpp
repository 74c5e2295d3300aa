/*
 * Parses the RDF of an XMP packet with Qt's stream reader into schemas of properties. TRdfReader
 * scans for the first rdf:RDF element and then reads each rdf:Description. Attributes become
 * simple properties, and child elements go to ReadProperty, which recurses into structures,
 * Bag/Seq/Alt arrays and nested fields. Properties are grouped by namespace URI, keeping the first
 * prefix seen for each. Each nesting level adds one to a capped depth, and TryLoadXmpPacket leaves
 * the packet empty on any parse error or when no rdf:RDF is found.
 */
#include "XmpPacket.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

const QString kRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString kXml = QStringLiteral("http://www.w3.org/XML/1998/namespace");
// Bounds the recursion in ReadProperty; going past it raises a reader error, which makes the whole
// load fail.
constexpr int kMaxDepth = 64;

class TRdfReader {
public:
  TRdfReader(QXmlStreamReader& x, TXmpPacket& p) : X(x), P(p) {}

  bool Read() {
    while (!X.atEnd()) {
      // Elements before rdf:RDF are passed over, and only the first RDF element is read.
      if (X.readNext() == QXmlStreamReader::StartElement && X.namespaceUri() == kRdf && X.name() == u"RDF") {
        ReadRdf();
        break;
      }
    }
    // Seen tells a packet with an empty RDF element from one with none at all; both have no
    // schemas, but only the first succeeds.
    return !X.hasError() && Seen;
  }

private:
  QXmlStreamReader& X;
  TXmpPacket& P;
  bool Seen = false;

  // Schemas are searched by URI one after another; the prefix that came with a namespace's first
  // property is the one kept.
  std::vector<TXmpProperty>& SchemaOf(const QString& uri, const QString& prefix) {
    for (TXmpSchema& s : P.Schemas)
      if (s.NamespaceURI == uri) return s.Properties;
    P.Schemas.push_back({uri, prefix, {}});
    return P.Schemas.back().Properties;
  }

  void ReadRdf() {
    Seen = true;
    while (X.readNextStartElement()) {
      if (X.namespaceUri() == kRdf && X.name() == u"Description") {
        const QString about = X.attributes().value(kRdf, QStringLiteral("about")).toString();
        // Only the first description's rdf:about is kept.
        if (P.AboutAttributeValue.isEmpty()) P.AboutAttributeValue = about;
        ReadDescription(nullptr, 0);
      } else {
        X.skipCurrentElement();
      }
    }
  }

  // Attributes and child elements of a description: into the schemas (top level) or into
  // `into` (a structure's fields).
  void ReadDescription(std::vector<TXmpProperty>* into, int depth) {
    for (const QXmlStreamAttribute& a : X.attributes()) {
      // rdf: and xml: attributes, and unqualified ones, are not properties.
      if (a.namespaceUri() == kRdf || a.namespaceUri() == kXml || a.namespaceUri().isEmpty()) continue;
      TXmpProperty prop{a.name().toString(), xpkSimple, a.value().toString(), {}};
      (into ? *into : SchemaOf(a.namespaceUri().toString(), a.prefix().toString()))
          .push_back(std::move(prop));
    }
    // rdf: child elements of a description are skipped whole; any other element is a property one
    // level deeper.
    while (X.readNextStartElement()) {
      if (X.namespaceUri() == kRdf) {
        X.skipCurrentElement();
        continue;
      }
      const QString uri = X.namespaceUri().toString(), prefix = X.prefix().toString();
      TXmpProperty prop = ReadProperty(X.name().toString(), depth + 1);
      (into ? *into : SchemaOf(uri, prefix)).push_back(std::move(prop));
    }
  }

  // The current element is a property (or an array item); reads it to its end.
  TXmpProperty ReadProperty(const QString& name, int depth) {
    TXmpProperty prop{name, xpkSimple, {}, {}};
    // Once the error is raised, the reader's loops end, so the enclosing levels return too and
    // Read reports failure.
    if (depth > kMaxDepth) {
      X.raiseError(QStringLiteral("nested too deeply"));
      return prop;
    }
    const QXmlStreamAttributes attrs = X.attributes();
    // With parseType="Resource", the element's own attributes and children are the structure's
    // fields.
    if (attrs.value(kRdf, QStringLiteral("parseType")) == u"Resource") {
      prop.Kind = xpkStructure;
      ReadDescription(&prop.SubProperties, depth);
      return prop;
    }
    if (attrs.hasAttribute(kRdf, QStringLiteral("resource")))
      prop.Value = attrs.value(kRdf, QStringLiteral("resource")).toString();
    // Qualified attributes other than rdf: and xml: ones make the property a structure of simple
    // fields.
    bool fields = false;
    for (const QXmlStreamAttribute& a : attrs) {
      if (a.namespaceUri() == kRdf || a.namespaceUri() == kXml || a.namespaceUri().isEmpty()) continue;
      prop.SubProperties.push_back({a.name().toString(), xpkSimple, a.value().toString(), {}});
      fields = true;
    }
    if (fields) prop.Kind = xpkStructure;
    QString text;
    for (;;) {
      const QXmlStreamReader::TokenType t = X.readNext();
      // On an error or at the end of input, the property is returned as far as it was read; the
      // reader's error state then fails the load.
      if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument || X.hasError()) return prop;
      if (t == QXmlStreamReader::EndElement) break;
      if (t == QXmlStreamReader::Characters) text += X.text();
      if (t != QXmlStreamReader::StartElement) continue;
      // An array container sets the kind; ReadItems reads its items up to the container's end tag.
      if (X.namespaceUri() == kRdf && (X.name() == u"Bag" || X.name() == u"Seq" || X.name() == u"Alt")) {
        prop.Kind = X.name() == u"Bag" ? xpkBagArray : X.name() == u"Seq" ? xpkSeqArray : xpkAltArray;
        ReadItems(prop, depth);
      } else if (X.namespaceUri() == kRdf && X.name() == u"Description") {
        prop.Kind = xpkStructure;
        ReadDescription(&prop.SubProperties, depth);
      } else {
        // A field written straight inside the property.
        prop.Kind = xpkStructure;
        prop.SubProperties.push_back(ReadProperty(X.name().toString(), depth + 1));
      }
    }
    // Text is kept only for a simple property without rdf:resource, and the trim drops surrounding
    // whitespace: "  3000\n" becomes "3000".
    if (prop.Kind == xpkSimple && prop.Value.isEmpty()) prop.Value = text.trimmed();
    return prop;
  }

  void ReadItems(TXmpProperty& array, int depth) {
    while (X.readNextStartElement()) {
      if (X.namespaceUri() == kRdf && X.name() == u"li") {
        const QString lang = X.attributes().value(kXml, QStringLiteral("lang")).toString();
        // Only the items of an Alt array are named, by their xml:lang; Bag and Seq items get an
        // empty name.
        array.SubProperties.push_back(ReadProperty(array.Kind == xpkAltArray ? lang : QString(), depth + 1));
      } else {
        X.skipCurrentElement();
      }
    }
  }
};

}  // namespace

bool TryLoadXmpPacket(const char* data, size_t size, TXmpPacket& packet) {
  // The packet is reset on entry and again on failure, so schemas from an earlier load are not
  // left behind.
  packet = {};
  // fromRawData does not copy, so `data` must stay alive while the reader parses, which holds for
  // the length of this call.
  QXmlStreamReader x(QByteArray::fromRawData(data, static_cast<qsizetype>(size)));
  TRdfReader reader(x, packet);
  if (reader.Read()) return true;
  packet = {};
  return false;
}

}  // namespace platform
