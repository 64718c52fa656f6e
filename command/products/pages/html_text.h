// Text from outside (file names, the plug-in's messages) made safe for an HTML page.
#pragma once

#include <string>
#include <string_view>

// The text as HTML content or a quoted attribute value: & < > " ' as character references,
// bytes that are not UTF-8 and control characters other than tab and line feed as U+FFFD.
std::string htmlText(std::string_view text);

// A relative path for href or src: every byte but letters, digits, - . _ ~ and / (not a first
// one) percent-encoded, so that no name can become a scheme, a host, a query or a fragment.
// Safe inside a quoted attribute.
std::string htmlPath(std::string_view path);

// A number for a page, locale-independent: the shortest text that reads back as the same double;
// "NaN", "Infinity" and "-Infinity" for the special values.
std::string htmlNumber(double value);
