/*
 * Turns XML text into a plain tree with GLib's markup parser, which calls back at start tags, end
 * tags and text. The callbacks share one state whose stack of open elements tells where to attach:
 * a start tag adds a child to the top and is pushed, text goes to the top, an end tag pops. The
 * caller receives the tree only once the whole text has parsed.
 */
#include "xml_tree.h"

#include <glib.h>

#include <memory>

namespace {

struct parse_state
{
    xml_element root;
    // Pointers into the child vectors stay valid because a vector grows only while its owner is on
    // top, when none of its elements is on the stack.
    std::vector<xml_element *> open; // the path from the root to the current element
};

void start_element(GMarkupParseContext *, const gchar *name, const gchar **names, const gchar **values,
                   gpointer data, GError **)
{
    auto *state = static_cast<parse_state *>(data);
    xml_element *element = &state->root;
    if (!state->open.empty())
    {
        state->open.back()->children.emplace_back();
        element = &state->open.back()->children.back();
    }
    element->name = name;
    // Names and values run in parallel, and a null name ends both.
    for (; *names; ++names, ++values)
        element->attributes.emplace_back(*names, *values);
    state->open.push_back(element);
}

void end_element(GMarkupParseContext *, const gchar *, gpointer data, GError **)
{
    static_cast<parse_state *>(data)->open.pop_back();
}

void text(GMarkupParseContext *, const gchar *text, gsize length, gpointer data, GError **)
{
    auto *state = static_cast<parse_state *>(data);
    // Appends, so text on both sides of a child is joined; text outside the root is dropped.
    if (!state->open.empty())
        state->open.back()->text.append(text, length);
}

} // namespace

bool parse_xml(const std::string &xml, xml_element &root, std::string &error)
{
    static const GMarkupParser parser = {start_element, end_element, text, nullptr, nullptr};
    // Declared before the context, which holds its address, and so destroyed after it.
    parse_state state;
    std::unique_ptr<GMarkupParseContext, decltype(&g_markup_parse_context_free)> context(
        g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &state, nullptr),
        g_markup_parse_context_free);
    g_autoptr(GError) failure = nullptr;
    // The second call catches text that stops too early: "<a>" passes the first but leaves an
    // element open.
    if (!g_markup_parse_context_parse(context.get(), xml.data(), static_cast<gssize>(xml.size()), &failure) ||
        !g_markup_parse_context_end_parse(context.get(), &failure))
    {
        error = failure->message;
        return false;
    }
    // An empty name means that no start tag came.
    if (state.root.name.empty())
    {
        error = "no element";
        return false;
    }
    // Reached only on success, so a failed parse leaves the caller's root untouched.
    root = std::move(state.root);
    return true;
}

std::vector<std::pair<std::string, std::string>> plain_attributes(const xml_element &element)
{
    std::vector<std::pair<std::string, std::string>> plain;
    // A match at position 0 is needed: "xmlns:tt" is dropped, while "xmlnsfoo" is kept.
    for (const auto &attribute : element.attributes)
        if (attribute.first != "xmlns" && attribute.first.rfind("xmlns:", 0) != 0)
            plain.push_back(attribute);
    return plain;
}
