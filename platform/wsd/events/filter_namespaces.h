// The namespace bindings in scope at each element of a request's filter.
// gSOAP's DOM keeps none (it resolves element names as it reads, then drops
// the declarations), yet a topic expression's prefixes are resolved against
// them: they are read from the request's own text with libxml2.
#pragma once

#include <vector>

#include "soapH.h"
#include "topic_filter.h"

// One entry per element of filter->__any, in order: the filter element of
// the request soap is answering (a child of its operation's element) whose
// elements are those gSOAP read into filter. An entry is empty where the
// request's text does not show them.
std::vector<namespace_bindings> filter_namespaces_in_scope(struct soap *soap, const wsnt__FilterType &filter);
