/*
 * Ties a connection's slot to its GstRTSPClient by a record stored as the object's qdata. The slot
 * goes back on release or, failing that, when the client's destruction deletes the record; held
 * keeps it from going back twice.
 */
#include "client_slot.h"

namespace {

struct held_slot
{
    connection_slots *slots;
    std::string address;
    bool held;
    // A connection the library dropped before it ever ran never closes.
    ~held_slot()
    {
        if (held)
            slots->give_back(address);
    }
};

GQuark slot_quark()
{
    return g_quark_from_static_string("replay-connection-slot");
}

held_slot *slot_of(GstRTSPClient *client)
{
    return static_cast<held_slot *>(g_object_get_qdata(G_OBJECT(client), slot_quark()));
}

} // namespace

void client_slot_assign(GstRTSPClient *client, connection_slots *slots, const std::string &address)
{
    g_object_set_qdata_full(G_OBJECT(client), slot_quark(), new held_slot{slots, address, true},
                            [](gpointer data) { delete static_cast<held_slot *>(data); });
}

void client_slot_release(GstRTSPClient *client)
{
    held_slot *slot = slot_of(client);
    if (slot == nullptr || !slot->held)
        return;
    slot->slots->give_back(slot->address);
    slot->held = false;
}

bool client_slot_move(GstRTSPClient *client, const std::string &address)
{
    held_slot *slot = slot_of(client);
    // Without a held slot there is nothing to move, which counts as success.
    if (slot == nullptr || !slot->held)
        return true;
    if (!slot->slots->move(slot->address, address))
        return false;
    // The later give_back must name the address now counted, or it would lower another's count.
    slot->address = address;
    return true;
}
