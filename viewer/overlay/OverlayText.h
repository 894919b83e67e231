// Text for the overlay, from the program or from a model file.
#ifndef KRM_OVERLAY_TEXT_H
#define KRM_OVERLAY_TEXT_H 1

#include <osgText/String>
#include <osgText/Text>

#include <string>

// The characters of UTF-8 text, as netCDF keeps text. A byte that starts no
// valid sequence (a file written in Latin-1) is the Latin-1 character of
// that byte: nothing is dropped or run together with what follows.
osgText::String decodeOverlayText(const std::string& utf8);

// Whether the text, as decodeOverlayText reads it, is one line of
// characters that draw: no control character (C0, DEL or C1, NEL among
// them) and no line or paragraph separator (U+2028, U+2029).
bool isOneOverlayLine(const std::string& utf8);

// Sets the text's characters from decodeOverlayText.
void setOverlayText(osgText::Text* text, const std::string& utf8);

// A black label of the given size in the overlay's frame, placed by its
// alignment point; a null font means the text library's own.
osgText::Text* createOverlayLabel(osgText::Font* font, const std::string& utf8, const osg::Vec3& position,
                                  float size, osgText::Text::AlignmentType alignment);

#endif
