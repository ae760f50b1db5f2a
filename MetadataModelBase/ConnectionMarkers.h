// Internal: the texts that a model's receiving thread hands to the model base to report the peer
// connection behind the model's connection, declared once for the base and every receiver.
#ifndef METADATA_MODEL_BASE_CONNECTION_MARKERS_H
#define METADATA_MODEL_BASE_CONNECTION_MARKERS_H

// Compared with their terminating zero, so a longer text that begins with one is not a marker.
constexpr char kConnectionLostMarker[] = "##CONNECTION_LOST##";
constexpr char kConnectionRestoreMarker[] = "##CONNECTION_RESTORE##";

#endif
