// The XPath dialects ONVIF filters are written in, checked to be of their
// dialect before libxml2's XPath evaluates them, over element names without
// namespaces: the search filter of RecordingInformationFilter (boolean(),
// contains(), not(), and, or over element paths with one comparison each,
// or over //SimpleItem and //ElementItem attribute tests) and the item
// filter of an event subscription's MessageContent (boolean() of
// //SimpleItem and //ElementItem tests of @Name and @Value, not(), and, or;
// the items' prefix may be given).
#pragma once

#include <memory>
#include <string>

enum class xpath_dialect
{
    search_filter, // http://www.onvif.org/ver10/tse/searchFilter
    item_filter,   // http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter
};

class xpath_filter
{
  public:
    // NULL with *reason set when expression is not of the dialect (or too
    // long or deep to take).
    static std::unique_ptr<xpath_filter> parse(xpath_dialect dialect, const char *expression, std::string *reason);

    // Whether the XML document passes.
    bool passes(const std::string &document) const;

  private:
    explicit xpath_filter(std::string checked) : expression(std::move(checked)) {}
    std::string expression; // as checked, prefixes dropped
};
