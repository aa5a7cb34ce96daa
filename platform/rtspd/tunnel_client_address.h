// The address of a client whose RTSP reaches rtspd through wsd's tunnel relay:
// every tunnelled request comes from a loopback connection of wsd's, which
// names the client's own address in a header of the tunnel's GET leg.
#pragma once

#include <string>

// The numeric address forwarded names (normalised), when peer, the address of
// the connection the GET leg came on, is a loopback one; empty otherwise: a
// header from anyone else, or one that is no single numeric address, is not
// believed. NULL arguments are allowed.
std::string tunnel_client_address(const char *peer, const char *forwarded);
