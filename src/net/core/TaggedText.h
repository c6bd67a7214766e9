#pragma once

#include <QByteArray>

// The tagged 8-bit texts that copies exchange: fields between "<x>" and
// "</x>", requests that start with the sender's identity.
namespace TaggedText {

// The text between the first opening tag and the first closing tag, each
// searched from the start, with fixed clamping: a missing closing tag gives
// "", a missing opening tag gives the characters from position
// length(openTag) up to the closing tag.
QByteArray ExtractField(const QByteArray &text, const QByteArray &openTag, const QByteArray &closeTag);

// "<" + machine identifier + ">" + tag: 17 bytes for a five-byte tag.
QByteArray IdentityPrefix(const QByteArray &machineId, const QByteArray &tag);

struct Request {
    QByteArray senderId; // bytes 2-11
    QByteArray tag;      // bytes 13-17
};
// Cut by position alone; a short text gives short or empty pieces.
Request CutRequest(const QByteArray &text);

} // namespace TaggedText
