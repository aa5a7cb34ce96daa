// GetUsers, CreateUsers, DeleteUsers and SetUser: the users file that wsd and
// rtspd read, changed through the accounts library as onvif-user changes it.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "device_operations.h"
#include "host_faults.h"
#include "soap_new.h"
#include "storage_fault.h"
#include "users.h"
#include "users_file_writer.h"

namespace {

// Which request is being served; refusal_fault needs it where one refusal is worded differently
// for creating, deleting and updating.
enum class operation
{
    create,
    remove,
    update,
};

// Changes of this process one at a time: the folder lock orders them with
// onvif-user's, but flock does not order the threads of one process.
std::mutex &changing()
{
    static auto *lock = new std::mutex;
    return *lock;
}

// A table row for a refusal whose fault is the same for every operation. The refusals that depend
// on the operation are handled in refusal_fault before the table is searched. A null
// detail_subcode gives a fault without a second subcode.
struct refusal_shape
{
    users_refusal refusal;
    bool sender; // env:Sender, else env:Receiver
    const char *subcode;
    const char *detail_subcode;
    const char *reason;
};

// The faults the operations name for their refusals.
const refusal_shape refusal_shapes[] = {
    {users_refusal::name_invalid, true, "ter:InvalidArgVal", nullptr,
     "A user name is 1 to 64 letters, digits or . _ @ -, beginning with a letter or digit."},
    {users_refusal::name_too_long, true, "ter:OperationProhibited", "ter:UsernameTooLong", "The username is too long."},
    {users_refusal::name_empty, true, "ter:OperationProhibited", "ter:UsernameTooShort", "The username is too short."},
    {users_refusal::name_clash, true, "ter:OperationProhibited", "ter:UsernameClash", "Username already exists."},
    {users_refusal::name_unknown, true, "ter:InvalidArgVal", "ter:UsernameMissing", "Username not recognized."},
    {users_refusal::password_too_long, true, "ter:OperationProhibited", "ter:PasswordTooLong",
     "The password is too long."},
    {users_refusal::password_invalid, true, "ter:InvalidArgVal", nullptr,
     "The password holds a control character (a line break, ...)."},
    {users_refusal::too_many_users, false, "ter:Action", "ter:TooManyUsers",
     "Maximum number of supported users exceeded."},
};

// Turns a refusal into a recorded SOAP fault: first the two whose fault depends on the operation,
// then those of the table, and whatever is left counts as a storage failure. Only that last step
// uses error, so a caller may pass null for a refusal the table covers. A new refusal needs a row
// there, or it is answered as a storage fault.
int refusal_fault(struct soap *soap, operation op, users_refusal refusal, const GError *error)
{
    // CreateUsers and SetUser name the missing password differently.
    if (refusal == users_refusal::password_missing)
        return soap_fault_coded(soap, true, "ter:OperationProhibited",
                                op == operation::create ? "ter:Password" : "ter:PasswordTooWeak",
                                "Too weak password: a user needs a password.");
    if (refusal == users_refusal::last_administrator)
        return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:FixedUser",
                                op == operation::remove ? "Username may not be deleted: the last Administrator."
                                                        : "User level may not be changed: the last Administrator.");
    for (const refusal_shape &shape : refusal_shapes)
        if (shape.refusal == refusal)
            return soap_fault_coded(soap, shape.sender, shape.subcode, shape.detail_subcode, shape.reason);
    return storage_fault(soap, error);
}

// The level a request asks for; FALSE with the fault recorded for one the
// users file cannot hold.
bool level_of(struct soap *soap, tt__UserLevel requested, wsd_user_level *level)
{
    switch (requested)
    {
    case tt__UserLevel__Administrator:
        *level = WSD_USER_ADMINISTRATOR;
        return true;
    case tt__UserLevel__Operator:
        *level = WSD_USER_OPERATOR;
        return true;
    case tt__UserLevel__User:
        *level = WSD_USER_USER;
        return true;
    case tt__UserLevel__Anonymous:
        soap_fault_coded(soap, true, "ter:OperationProhibited", "ter:AnonymousNotAllowed",
                         "User level anonymous is not allowed.");
        return false;
    case tt__UserLevel__Extended:
        break;
    }
    // Reached for Extended and for a number outside the enumeration, so *level is set exactly when
    // the result is true.
    soap_fault_coded(soap, true, "ter:InvalidArgVal", nullptr, "Extended user levels are not supported.");
    return false;
}

tt__UserLevel level_in_answer(wsd_user_level level)
{
    switch (level)
    {
    case WSD_USER_ADMINISTRATOR:
        return tt__UserLevel__Administrator;
    case WSD_USER_OPERATOR:
        return tt__UserLevel__Operator;
    // WSD_USER_USER and any level not listed above are reported as User, so an unexpected one
    // never shows as Operator or Administrator.
    default:
        return tt__UserLevel__User;
    }
}

// The users of a request as edits; FALSE with the fault recorded.
bool edits_of(struct soap *soap, user_edit::kind kind, int count, const tt__User *users, std::vector<user_edit> *edits)
{
    if (count <= 0 || users == nullptr)
    {
        soap_fault_invalid_argument(soap, "No user given.");
        return false;
    }
    // A request larger than the device's whole table is refused unread.
    if (static_cast<size_t>(count) > users_max)
    {
        // The operation passed has no effect here: too_many_users takes its fault from the table,
        // so SetUser gets the same answer as CreateUsers.
        refusal_fault(soap, operation::create, users_refusal::too_many_users, nullptr);
        return false;
    }
    for (int i = 0; i < count; i++)
    {
        user_edit edit;
        edit.what = kind;
        // A missing name becomes an empty one, since a std::string cannot be made from a null
        // pointer; judging it is left to users_file_apply.
        edit.name = users[i].Username ? users[i].Username : "";
        // The fault is already recorded by level_of. Edits gathered so far stay in the vector, but
        // the callers return without applying them, so one bad level refuses the whole request.
        if (!level_of(soap, users[i].UserLevel, &edit.level))
            return false;
        // Without a password in the request the edit keeps its default, which leaves it to
        // users_file_apply to decide whether one is needed.
        if (users[i].Password)
            edit.password = users[i].Password;
        edits->push_back(std::move(edit));
    }
    return true;
}

// Hands all edits of a request to the accounts library in one call and answers with SOAP_OK or the
// fault for its refusal. Every changing operation ends here, so this is the one place that takes
// the process-wide lock.
int apply(struct soap *soap, operation op, const std::vector<user_edit> &edits)
{
    std::string refused_name;
    g_autoptr(GError) error = nullptr;
    users_refusal refusal;
    {
        // The lock covers only the change of the file; the inner block ends before the fault is
        // built, so other threads do not wait for that.
        std::lock_guard<std::mutex> guard(changing());
        refusal = users_file_apply(users_file_path().c_str(), edits, &refused_name, &error);
    }
    if (refusal != users_refusal::none)
        return refusal_fault(soap, op, refusal, error);
    return SOAP_OK;
}

} // namespace

int device_get_users(struct soap *soap, _tds__GetUsers *, _tds__GetUsersResponse *response)
{
    std::vector<std::string> names = users_names();
    // Sorted, so that the answer's order does not depend on the order users_names gives.
    std::sort(names.begin(), names.end());
    auto *users = soap_new_zeroed<tt__User>(soap, names.size());
    int count = 0;
    for (const std::string &name : names)
    {
        // The names were taken earlier, so a user may be gone by now and is skipped. The array has
        // room for all names while count follows those found: with three names and one gone, the
        // first two entries are filled and two are announced. The shared pointer keeps the user
        // alive while it is read.
        const std::shared_ptr<const wsd_user> user = users_find(name.c_str());
        if (!user)
            continue;
        // Copied because names is destroyed on return, before the answer is written out. The
        // password is left unset, so it is not sent.
        users[count].Username = soap_copy_text(soap, name.c_str());
        users[count].UserLevel = level_in_answer(user->level);
        count++;
    }
    response->__sizeUser = count;
    response->User = users;
    return SOAP_OK;
}

int device_create_users(struct soap *soap, _tds__CreateUsers *request, _tds__CreateUsersResponse *)
{
    std::vector<user_edit> edits;
    if (!edits_of(soap, user_edit::kind::create, request->__sizeUser, request->User, &edits))
        return SOAP_FAULT;
    return apply(soap, operation::create, edits);
}

int device_set_user(struct soap *soap, _tds__SetUser *request, _tds__SetUserResponse *)
{
    std::vector<user_edit> edits;
    if (!edits_of(soap, user_edit::kind::update, request->__sizeUser, request->User, &edits))
        return SOAP_FAULT;
    return apply(soap, operation::update, edits);
}

int device_delete_users(struct soap *soap, _tds__DeleteUsers *request, _tds__DeleteUsersResponse *)
{
    if (request->__sizeUsername <= 0 || request->Username == nullptr)
        return soap_fault_invalid_argument(soap, "No user name given.");
    // More names than the device can hold users must include an unknown or repeated one, so the
    // list is refused before any edit is built.
    if (static_cast<size_t>(request->__sizeUsername) > users_max)
        return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:UsernameMissing", "Username not recognized.");
    std::vector<user_edit> edits;
    for (int i = 0; i < request->__sizeUsername; i++)
    {
        user_edit edit;
        // Deleting needs neither level nor password, so the edits are built here rather than by
        // edits_of, which demands a valid level.
        edit.what = user_edit::kind::remove;
        edit.name = request->Username[i] ? request->Username[i] : "";
        edits.push_back(std::move(edit));
    }
    return apply(soap, operation::remove, edits);
}
