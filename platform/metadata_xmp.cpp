// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP packet, corrected as text (TruthfulXmp): a small XML scanner that
// finds the properties describing the pixels, and the splice that puts the
// new values in while keeping the packet's padding. A file of its own: it
// shares nothing with the EXIF code but the goal, and its rules (what the
// scanner follows, what makes it give up) are easiest to check in one place.
#include "platform/metadata.h"

#include "platform/metadata_parts.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lumivast::metadata_detail {

namespace {

// ---------------------------------------------------------------------------
// XMP, corrected in its own text. Many real packets are ones Exiv2's XMP
// toolkit refuses ("Duplicate property or field node" from old exporters
// that wrote every IFD's tags into one description), and even a packet it
// reads comes back reformatted, its padding gone. So the packet is never
// parsed into a model: a small XML scanner finds the few properties that
// describe the pixels and only their values are replaced; every other byte
// stays as it was. A packet the scanner cannot follow to its end (cut off,
// a DTD, tags that do not match) is passed on unchanged: a packet that
// lies about the size beats losing the photographer's captions and ratings.

constexpr QByteArrayView kRdfNamespace("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
constexpr QByteArrayView kTiffNamespace("http://ns.adobe.com/tiff/1.0/");
constexpr QByteArrayView kExifNamespace("http://ns.adobe.com/exif/1.0/");

enum class TXmpField { None, Orientation, Width, Height };

TXmpField XmpFieldOf(QByteArrayView ns, QByteArrayView local)
{
    if (ns == kTiffNamespace) {
        if (local == "Orientation")
            return TXmpField::Orientation;
        if (local == "ImageWidth")
            return TXmpField::Width;
        if (local == "ImageLength")
            return TXmpField::Height;
    } else if (ns == kExifNamespace) {
        if (local == "PixelXDimension")
            return TXmpField::Width;
        if (local == "PixelYDimension")
            return TXmpField::Height;
    }
    return TXmpField::None;
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Ends a name: XML names never hold these.
bool EndsName(char c)
{
    return IsXmlSpace(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '\'' || c == '"';
}

class TXmpScanner {
public:
    // One value to replace: bytes [from, to) of the packet.
    struct TEdit {
        qsizetype from, to;
        TXmpField field;
    };

    explicit TXmpScanner(QByteArrayView packet) : p_(packet) {}

    // Walks the whole packet; false when it is not well-formed enough to
    // edit (then nothing may be changed).
    bool Scan()
    {
        qsizetype i = 0;
        qsizetype textFrom = 0;
        while (i < p_.size()) {
            const qsizetype lt = p_.indexOf('<', i);
            if (lt < 0)
                break;
            lastTextFrom_ = textFrom;
            lastTextTo_ = lt;
            const QByteArrayView rest = p_.sliced(lt);
            qsizetype end = -1;
            if (rest.startsWith("<!--")) {
                end = Skip(lt + 4, "-->");
                Complicate();
            } else if (rest.startsWith("<![CDATA[")) {
                end = Skip(lt + 9, "]]>");
                Complicate();
            } else if (rest.startsWith("<?")) {
                end = Skip(lt + 2, "?>");
                if (end >= 0 && stack_.empty() && IsTrailer(p_.sliced(lt + 2, end - 2 - (lt + 2)))) {
                    trailer_ = lt;
                    paddingFrom_ = lastTextFrom_;
                }
                Complicate();
            } else if (rest.startsWith("</")) {
                end = EndTag(lt + 2);
            } else if (rest.startsWith("<!")) {
                return false;  // a DTD: entities we will not expand
            } else if (stack_.empty() && (sawElement_ || trailer_ >= 0)) {
                // A second root, or content after the trailer: the padding
                // would not be where the edits expect it, so no splice.
                return false;
            } else {
                end = StartTag(lt + 1);
            }
            if (end < 0)
                return false;
            i = textFrom = end;
        }
        return stack_.empty() && sawElement_;
    }

    const std::vector<TEdit>& Edits() const { return edits_; }
    // Where the "<?xpacket end=...?>" trailer starts, or -1; the whitespace
    // padding before it is [PaddingFrom(), Trailer()).
    qsizetype Trailer() const { return trailer_; }
    qsizetype PaddingFrom() const
    {
        for (qsizetype k = paddingFrom_; k < trailer_; ++k)
            if (!IsXmlSpace(p_[k]))
                return trailer_;  // not padding but stray text: none to use
        return paddingFrom_;
    }

private:
    struct TBinding {
        QByteArrayView prefix, uri;  // empty prefix: the default namespace
    };
    struct TElement {
        QByteArrayView name;
        std::size_t bindings;  // bindings_ in force below this element
        bool rdfRoot = false;
        bool topDescription = false;  // rdf:Description right under rdf:RDF
        TXmpField field = TXmpField::None;
        bool simple = true;  // only text so far
        qsizetype contentFrom = 0;
    };

    // The position after `close`, searching from `from`, or -1.
    qsizetype Skip(qsizetype from, QByteArrayView close) const
    {
        const qsizetype at = p_.indexOf(close, from);
        return at < 0 ? -1 : at + close.size();
    }

    static bool IsTrailer(QByteArrayView pi)
    {
        if (!pi.startsWith("xpacket") || pi.size() == 7 || !IsXmlSpace(pi[7]))
            return false;
        qsizetype k = 7;
        while (k < pi.size() && IsXmlSpace(pi[k]))
            ++k;
        return pi.sliced(k).startsWith("end");
    }

    // The element being filled has more than text in it.
    void Complicate()
    {
        if (!stack_.empty())
            stack_.back().simple = false;
    }

    qsizetype SkipSpace(qsizetype k) const
    {
        while (k < p_.size() && IsXmlSpace(p_[k]))
            ++k;
        return k;
    }

    qsizetype NameEnd(qsizetype k) const
    {
        while (k < p_.size() && !EndsName(p_[k]))
            ++k;
        return k;
    }

    // The namespace of a prefixed name (an attribute without a prefix has
    // none; an element without one takes the default).
    QByteArrayView Resolve(QByteArrayView qname, bool element, QByteArrayView& local) const
    {
        const qsizetype colon = qname.indexOf(':');
        const QByteArrayView prefix = colon < 0 ? QByteArrayView() : qname.first(colon);
        local = colon < 0 ? qname : qname.sliced(colon + 1);
        if (colon < 0 && !element)
            return {};
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
            if (it->prefix == prefix)
                return it->uri;
        return {};
    }

    qsizetype StartTag(qsizetype k)
    {
        const qsizetype nameEnd = NameEnd(k);
        if (nameEnd == k)
            return -1;
        const QByteArrayView name = p_.sliced(k, nameEnd - k);
        struct TAttribute {
            QByteArrayView name;
            qsizetype from, to;
        };
        std::vector<TAttribute> attributes;
        const std::size_t outerBindings = bindings_.size();
        k = nameEnd;
        bool empty = false;
        for (;;) {
            const qsizetype before = k;
            k = SkipSpace(k);
            if (k >= p_.size())
                return -1;
            if (p_[k] == '>')
                break;
            if (p_[k] == '/') {
                if (k + 1 >= p_.size() || p_[k + 1] != '>')
                    return -1;
                empty = true;
                ++k;
                break;
            }
            if (k == before)  // attributes are separated by space
                return -1;
            const qsizetype attrEnd = NameEnd(k);
            if (attrEnd == k)
                return -1;
            const QByteArrayView attr = p_.sliced(k, attrEnd - k);
            k = SkipSpace(attrEnd);
            if (k >= p_.size() || p_[k] != '=')
                return -1;
            k = SkipSpace(k + 1);
            if (k >= p_.size() || (p_[k] != '"' && p_[k] != '\''))
                return -1;
            const qsizetype close = p_.indexOf(p_[k], k + 1);
            if (close < 0 || p_.sliced(k + 1, close - k - 1).contains('<'))
                return -1;
            if (attr == "xmlns")
                bindings_.push_back({QByteArrayView(), p_.sliced(k + 1, close - k - 1)});
            else if (attr.startsWith("xmlns:"))
                bindings_.push_back({attr.sliced(6), p_.sliced(k + 1, close - k - 1)});
            else
                attributes.push_back({attr, k + 1, close});
            k = close + 1;
        }
        ++k;  // past '>'
        sawElement_ = true;
        Complicate();

        TElement element{name, bindings_.size()};
        QByteArrayView local;
        const QByteArrayView ns = Resolve(name, true, local);
        const TElement* parent = stack_.empty() ? nullptr : &stack_.back();
        element.rdfRoot = ns == kRdfNamespace && local == "RDF";
        element.topDescription = ns == kRdfNamespace && local == "Description" && parent && parent->rdfRoot;
        if (element.topDescription) {
            // Simple properties written as attributes of the description.
            for (const TAttribute& a : attributes) {
                QByteArrayView attrLocal;
                const TXmpField field = XmpFieldOf(Resolve(a.name, false, attrLocal), attrLocal);
                if (field != TXmpField::None)
                    edits_.push_back({a.from, a.to, field});
            }
        }
        if (parent && parent->topDescription)
            element.field = XmpFieldOf(ns, local);
        element.contentFrom = k;
        if (empty)
            bindings_.resize(outerBindings);
        else
            stack_.push_back(element);
        return k;
    }

    qsizetype EndTag(qsizetype k)
    {
        const qsizetype nameEnd = NameEnd(k);
        const qsizetype close = SkipSpace(nameEnd);
        if (stack_.empty() || close >= p_.size() || p_[close] != '>' || p_.sliced(k, nameEnd - k) != stack_.back().name)
            return -1;
        const TElement& element = stack_.back();
        // <tiff:Orientation>6</tiff:Orientation>: the text is the value.
        if (element.field != TXmpField::None && element.simple)
            edits_.push_back({element.contentFrom, k - 2, element.field});
        stack_.pop_back();
        bindings_.resize(stack_.empty() ? 0 : stack_.back().bindings);
        return close + 1;
    }

    QByteArrayView p_;
    std::vector<TBinding> bindings_;
    std::vector<TElement> stack_;
    std::vector<TEdit> edits_;
    bool sawElement_ = false;
    qsizetype lastTextFrom_ = 0, lastTextTo_ = 0;
    qsizetype trailer_ = -1, paddingFrom_ = -1;
};

}  // namespace

// The packet with its pixel properties set for a file of width x height
// (tiff:Orientation 1: the pixels are written upright), or a null array
// when nothing needs changing or the packet cannot be edited safely.
//
// The packet keeps its size where it can, as XMP padding is meant to be
// used: a longer value takes bytes from the whitespace before the
// "<?xpacket end" trailer, a shorter one gives them back to it. Without
// padding (or not enough of it) the packet grows or shrinks.
QByteArray TruthfulXmp(QByteArrayView packet, int width, int height)
{
    TXmpScanner scanner(packet);
    if (!scanner.Scan() || scanner.Edits().empty())
        return {};
    const QByteArray w = QByteArray::number(width), h = QByteArray::number(height), one("1");
    const auto valueOf = [&](TXmpField field) -> const QByteArray& {
        return field == TXmpField::Orientation ? one : field == TXmpField::Width ? w : h;
    };
    std::vector<TXmpScanner::TEdit> edits = scanner.Edits();
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
    bool changed = false;
    qsizetype grown = 0;
    for (const TXmpScanner::TEdit& e : edits) {
        const QByteArray& value = valueOf(e.field);
        changed = changed || packet.sliced(e.from, e.to - e.from) != value;
        grown += value.size() - (e.to - e.from);
    }
    if (!changed)
        return {};

    // Padding [padFrom, trailer) is resized to newPadding bytes, keeping
    // its last byte (the line end before the trailer, as a rule).
    const qsizetype trailer = scanner.Trailer();
    const qsizetype padFrom = trailer < 0 ? -1 : scanner.PaddingFrom();
    const qsizetype padding = trailer < 0 ? 0 : trailer - padFrom;
    qsizetype newPadding = padding;
    if (padding > 0 && padding - grown >= 1)
        newPadding = padding - grown;

    QByteArray out;
    out.reserve(packet.size() + grown + (newPadding - padding));
    qsizetype at = 0;
    for (const TXmpScanner::TEdit& e : edits) {
        out.append(packet.sliced(at, e.from - at));
        out.append(valueOf(e.field));
        at = e.to;
    }
    if (newPadding == padding) {
        out.append(packet.sliced(at));
    } else {
        out.append(packet.sliced(at, padFrom - at));
        if (newPadding < padding) {
            out.append(packet.sliced(padFrom, newPadding - 1));
        } else {
            out.append(packet.sliced(padFrom, padding - 1));
            out.append(QByteArray(newPadding - padding, ' '));
        }
        out.append(packet.sliced(trailer - 1));
    }
    return out;
}

}  // namespace lumivast::metadata_detail
