/*
 * Decides whether a user level may run a service action, in two table lookups joined only by the
 * access class. One function turns the action's name into a class, the other tests that class
 * against the rights of the level. A caller needs both, in that order, and has no class to test
 * when the first returns FALSE. The tables are constant, so the functions keep no state between
 * calls. Whatever a table does not list comes out as FALSE.
 */
#include "access_policy.h"

#include <string.h>

namespace {

// One row per action. The name carries its service prefix, because the same operation name occurs
// under several services, as GetServiceCapabilities does.
struct action_class
{
    const char *action;
    wsd_access_class access_class;
};

// An action missing here is refused to everyone, so a new operation stays
// closed until it is classified.
const action_class action_classes[] = {
    {"trp:GetServiceCapabilities", WSD_ACCESS_PRE_AUTH},
    {"trp:GetReplayUri", WSD_ACCESS_READ_MEDIA},
    {"trp:GetReplayConfiguration", WSD_ACCESS_READ_MEDIA},
    {"trp:SetReplayConfiguration", WSD_ACCESS_ACTUATE},
    {"tds:GetSystemDateAndTime", WSD_ACCESS_PRE_AUTH},
    {"tds:GetServices", WSD_ACCESS_PRE_AUTH},
    {"tds:GetCapabilities", WSD_ACCESS_PRE_AUTH},
    {"tds:GetServiceCapabilities", WSD_ACCESS_PRE_AUTH},
    {"tds:GetEndpointReference", WSD_ACCESS_PRE_AUTH},
    {"tds:GetDeviceInformation", WSD_ACCESS_READ_SYSTEM},
    {"tds:GetScopes", WSD_ACCESS_READ_SYSTEM},
    {"tds:SetScopes", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:AddScopes", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:RemoveScopes", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:GetDiscoveryMode", WSD_ACCESS_READ_SYSTEM},
    {"tds:SetDiscoveryMode", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetSystemDateAndTime", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:GetUsers", WSD_ACCESS_READ_SYSTEM_SECRET},
    {"tds:CreateUsers", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:DeleteUsers", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetUser", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:GetNetworkInterfaces", WSD_ACCESS_READ_SYSTEM},
    {"tds:GetHostname", WSD_ACCESS_PRE_AUTH},
    {"tds:GetDNS", WSD_ACCESS_READ_SYSTEM},
    {"tds:GetNTP", WSD_ACCESS_READ_SYSTEM},
    {"tds:GetNetworkProtocols", WSD_ACCESS_READ_SYSTEM},
    {"tds:GetNetworkDefaultGateway", WSD_ACCESS_READ_SYSTEM},
    {"tds:GetZeroConfiguration", WSD_ACCESS_READ_SYSTEM},
    {"tds:SetHostname", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetHostnameFromDHCP", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetDNS", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetNTP", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetNetworkInterfaces", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetNetworkProtocols", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetNetworkDefaultGateway", WSD_ACCESS_WRITE_SYSTEM},
    {"tds:SetZeroConfiguration", WSD_ACCESS_WRITE_SYSTEM},
    {"trc:GetServiceCapabilities", WSD_ACCESS_PRE_AUTH},
    {"trc:GetRecordings", WSD_ACCESS_READ_MEDIA},
    {"trc:GetRecordingConfiguration", WSD_ACCESS_READ_MEDIA},
    {"trc:GetTrackConfiguration", WSD_ACCESS_READ_MEDIA},
    {"trc:CreateRecording", WSD_ACCESS_ACTUATE},
    {"trc:SetRecordingConfiguration", WSD_ACCESS_ACTUATE},
    {"trc:DeleteRecording", WSD_ACCESS_ACTUATE},
    {"trc:CreateRecordingJob", WSD_ACCESS_ACTUATE},
    {"trc:SetRecordingJobConfiguration", WSD_ACCESS_ACTUATE},
    {"trc:SetRecordingJobMode", WSD_ACCESS_ACTUATE},
    {"trc:DeleteRecordingJob", WSD_ACCESS_ACTUATE},
    {"trc:GetRecordingJobs", WSD_ACCESS_READ_MEDIA},
    {"trc:GetRecordingJobConfiguration", WSD_ACCESS_READ_MEDIA},
    {"trc:GetRecordingJobState", WSD_ACCESS_READ_MEDIA},
    {"trc:GetRecordingOptions", WSD_ACCESS_READ_MEDIA},
    {"tse:GetServiceCapabilities", WSD_ACCESS_PRE_AUTH},
    {"tse:GetRecordingSummary", WSD_ACCESS_READ_MEDIA},
    {"tse:GetRecordingInformation", WSD_ACCESS_READ_MEDIA},
    {"tse:GetMediaAttributes", WSD_ACCESS_READ_MEDIA},
    {"tse:FindRecordings", WSD_ACCESS_READ_MEDIA},
    {"tse:GetRecordingSearchResults", WSD_ACCESS_READ_MEDIA},
    {"tse:GetSearchState", WSD_ACCESS_READ_MEDIA},
    {"tse:EndSearch", WSD_ACCESS_READ_MEDIA},
    {"tse:FindEvents", WSD_ACCESS_READ_MEDIA},
    {"tse:GetEventSearchResults", WSD_ACCESS_READ_MEDIA},
    {"tev:GetServiceCapabilities", WSD_ACCESS_PRE_AUTH},
    {"tev:GetEventProperties", WSD_ACCESS_READ_MEDIA},
    {"tev:CreatePullPointSubscription", WSD_ACCESS_READ_MEDIA},
    {"tev:PullMessages", WSD_ACCESS_READ_MEDIA},
    {"tev:SetSynchronizationPoint", WSD_ACCESS_READ_MEDIA},
    {"tev:Renew", WSD_ACCESS_READ_MEDIA},
    {"tev:Unsubscribe", WSD_ACCESS_READ_MEDIA},
    {"trv:GetServiceCapabilities", WSD_ACCESS_PRE_AUTH},
    {"trv:GetReceivers", WSD_ACCESS_READ_MEDIA},
    {"trv:GetReceiver", WSD_ACCESS_READ_MEDIA},
    {"trv:GetReceiverState", WSD_ACCESS_READ_MEDIA},
    {"trv:CreateReceiver", WSD_ACCESS_ACTUATE},
    {"trv:DeleteReceiver", WSD_ACCESS_ACTUATE},
    {"trv:ConfigureReceiver", WSD_ACCESS_ACTUATE},
    {"trv:SetReceiverMode", WSD_ACCESS_ACTUATE},
};

// The rights are an OR of wsd_access_class values, which works because each class is a separate
// bit.
struct level_rights
{
    wsd_user_level level;
    unsigned rights;
};

// Rights are not inherited from one level to the next: each row spells out its full set, so a new
// class must be added to every row that should have it. An operator, for example, may run
// trc:CreateRecording (ACTUATE) but not tds:GetUsers, since READ_SYSTEM_SECRET appears only in the
// administrator's row.
const level_rights level_rights_table[] = {
    {WSD_USER_ANONYMOUS, WSD_ACCESS_PRE_AUTH},
    {WSD_USER_USER, WSD_ACCESS_PRE_AUTH | WSD_ACCESS_READ_SYSTEM | WSD_ACCESS_READ_MEDIA},
    {WSD_USER_OPERATOR, WSD_ACCESS_PRE_AUTH | WSD_ACCESS_READ_SYSTEM | WSD_ACCESS_READ_SYSTEM_SENSITIVE |
                            WSD_ACCESS_READ_MEDIA | WSD_ACCESS_ACTUATE},
    {WSD_USER_ADMINISTRATOR, WSD_ACCESS_PRE_AUTH | WSD_ACCESS_READ_SYSTEM | WSD_ACCESS_READ_SYSTEM_SENSITIVE |
                                 WSD_ACCESS_READ_SYSTEM_SECRET | WSD_ACCESS_WRITE_SYSTEM |
                                 WSD_ACCESS_UNRECOVERABLE | WSD_ACCESS_READ_MEDIA | WSD_ACCESS_ACTUATE},
};

} // namespace

// *access_class is written only on a match, so after FALSE it still holds whatever the caller had
// there.
gboolean access_policy_class_of(const char *action, wsd_access_class *access_class)
{
    // strcmp must not be given NULL, so this check has to come before the scan.
    if (action == NULL)
        return FALSE;
    for (const action_class &entry : action_classes)
    {
        // The whole text has to match, case and prefix included: "GetUsers" without "tds:" finds
        // nothing.
        if (strcmp(entry.action, action) == 0)
        {
            *access_class = entry.access_class;
            return TRUE;
        }
    }
    return FALSE;
}

// With the values in the header a user's rights are 1 | 2 | 64 = 67. READ_MEDIA gives 67 & 64 =
// 64, so TRUE; ACTUATE gives 67 & 128 = 0, so FALSE.
gboolean access_policy_allows(wsd_user_level level, wsd_access_class access_class)
{
    for (const level_rights &entry : level_rights_table)
    {
        // The first row with this level settles the answer. The test asks for a shared bit, so a
        // value combining several classes would pass when just one of them is granted; pass a
        // single class.
        if (entry.level == level)
            return (entry.rights & access_class) != 0;
    }
    // A level without a row gets nothing, not even the PRE_AUTH actions that anonymous callers may
    // use.
    return FALSE;
}
