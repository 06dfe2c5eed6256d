/*
 * A minimal MediaServer on GUPnP 1.6 and GUPnP-AV, for bench/upnp-libraries.sh.
 * Its ContentDirectory holds ITEMS generated video items in the root
 * container "0"; Browse answers one page of them as DIDL-Lite. Everything
 * runs on the GLib main loop of the one thread (as it would inside Qt's
 * event loop, which iterates the GLib main context on Linux).
 *
 * Usage: gupnp-server FOLDER ITEMS    (FOLDER holds description.xml)
 * Prints the description's URL once the device is announced on lo.
 */
#include <libgupnp-av/gupnp-av.h>
#include <libgupnp/gupnp.h>
#include <stdio.h>
#include <stdlib.h>

/* main looks the service up by this type, so description.xml has to declare a service of exactly
   this type. */
#define CONTENT_DIRECTORY "urn:schemas-upnp-org:service:ContentDirectory:1"

/* Set once in main before the main loop runs, then only read by on_browse on the same thread, so
   it needs no lock. */
static guint item_count;

/* Writes one item straight into the writer's document, which is why nothing is returned. Index 7
   gives the id "i7", the title "Video 00007.mp4" and a URI ending in "/media/7.mp4". The padding
   to five digits keeps titles in index order when a client sorts them as text. */
static void add_item(GUPnPDIDLLiteWriter *writer, guint index, const char *host)
{
    GUPnPDIDLLiteItem *item = gupnp_didl_lite_writer_add_item(writer);
    GUPnPDIDLLiteObject *object = GUPNP_DIDL_LITE_OBJECT(item);
    char *id = g_strdup_printf("i%u", index);
    char *title = g_strdup_printf("Video %05u.mp4", index);
    char *uri = g_strdup_printf("http://%s/media/%u.mp4", host, index);
    gupnp_didl_lite_object_set_id(object, id);
    gupnp_didl_lite_object_set_parent_id(object, "0");
    gupnp_didl_lite_object_set_restricted(object, TRUE);
    gupnp_didl_lite_object_set_title(object, title);
    gupnp_didl_lite_object_set_upnp_class(object, "object.item.videoItem");
    GUPnPDIDLLiteResource *resource = gupnp_didl_lite_object_add_resource(object);
    /* The four fields are protocol, network, content format and additional info; "*" leaves a
       field open. */
    GUPnPProtocolInfo *info = gupnp_protocol_info_new_from_string("http-get:*:video/mp4:*", NULL);
    gupnp_didl_lite_resource_set_protocol_info(resource, info);
    gupnp_didl_lite_resource_set_uri(resource, uri);
    gupnp_didl_lite_resource_set_size64(resource, 1048576);
    /* These calls drop only the references held here. The elements stay in the writer's document,
       where gupnp_didl_lite_writer_get_string finds them later. */
    g_object_unref(info);
    g_object_unref(resource);
    g_object_unref(item);
    g_free(uri);
    g_free(title);
    g_free(id);
}

/* Each call ends the action exactly once, with an error or with success. The output arguments have
   to be set before that, since the return call sends the answer. */
static void on_browse(GUPnPService *service, GUPnPServiceAction *action, gpointer host)
{
    (void)service;
    /* The strings arrive as copies that this function frees on both paths. Starting from NULL
       keeps g_strcmp0 and g_free valid for an argument that was not filled in. */
    char *object_id = NULL, *flag = NULL;
    /* A total of 1 is the metadata answer, which describes just the root; the listing branch
       overwrites it. */
    guint start = 0, requested = 0, returned = 0, total = 1;
    gupnp_service_action_get(action, "ObjectID", G_TYPE_STRING, &object_id, "BrowseFlag", G_TYPE_STRING, &flag,
                             "StartingIndex", G_TYPE_UINT, &start, "RequestedCount", G_TYPE_UINT, &requested, NULL);
    /* Only the root can be browsed: an item's own id, such as "i7", gets error 701 too. */
    if (g_strcmp0(object_id, "0") != 0) {
        gupnp_service_action_return_error(action, 701, "No such object");
    } else {
        GUPnPDIDLLiteWriter *writer = gupnp_didl_lite_writer_new(NULL);
        /* Any other flag is taken as a request for the children. */
        if (g_strcmp0(flag, "BrowseMetadata") == 0) {
            GUPnPDIDLLiteContainer *root = gupnp_didl_lite_writer_add_container(writer);
            gupnp_didl_lite_object_set_id(GUPNP_DIDL_LITE_OBJECT(root), "0");
            gupnp_didl_lite_object_set_parent_id(GUPNP_DIDL_LITE_OBJECT(root), "-1");
            gupnp_didl_lite_object_set_title(GUPNP_DIDL_LITE_OBJECT(root), "root");
            gupnp_didl_lite_object_set_upnp_class(GUPNP_DIDL_LITE_OBJECT(root), "object.container.storageFolder");
            gupnp_didl_lite_container_set_child_count(root, (gint)item_count);
            g_object_unref(root);
            returned = 1;
        } else {
            total = item_count;
            /* A RequestedCount of 0 asks for everything from start on. With 100 items, start 90
               and requested 25, end is MIN(100, 115) = 100, so ten items follow. A count above
               item_count is caught before the addition: 90 + 4294967295 would wrap round to 89 and
               give an empty page. */
            guint end = requested == 0 || requested > item_count ? item_count : MIN(item_count, start + requested);
            for (guint i = start; i < end; ++i)
                add_item(writer, i, host);
            /* A start past the end, such as 150 of 100, leaves end below start; the unsigned
               difference would wrap to a huge number, so it is answered as 0. */
            returned = end > start ? end - start : 0;
        }
        char *didl = gupnp_didl_lite_writer_get_string(writer);
        /* The values are read as variable arguments, so each must have the C type that its GType
           names, hence 1u for G_TYPE_UINT. UpdateID is the same constant that on_simple gives as
           "Id", as the items never change. */
        gupnp_service_action_set(action, "Result", G_TYPE_STRING, didl, "NumberReturned", G_TYPE_UINT, returned,
                                 "TotalMatches", G_TYPE_UINT, total, "UpdateID", G_TYPE_UINT, 1u, NULL);
        gupnp_service_action_return_success(action);
        g_free(didl);
        g_object_unref(writer);
    }
    g_free(object_id);
    g_free(flag);
}

/* Serves three actions that have one output argument each. The name of that argument comes in as
   the signal's user data, so one more such action needs only another connection in main. */
static void on_simple(GUPnPService *service, GUPnPServiceAction *action, gpointer argument)
{
    (void)service;
    const char *name = argument;
    if (g_strcmp0(name, "Id") == 0)
        gupnp_service_action_set(action, name, G_TYPE_UINT, 1u, NULL);
    else
        gupnp_service_action_set(action, name, G_TYPE_STRING, "", NULL);
    gupnp_service_action_return_success(action);
}

int main(int argc, char **argv)
{
    /* Exit status 2 means wrong usage, 1 a failed setup. */
    if (argc != 3) {
        fprintf(stderr, "usage: %s FOLDER ITEMS\n", argv[0]);
        return 2;
    }
    /* Text that does not start with a number gives 0, and the root container is then empty. */
    item_count = (guint)strtoul(argv[2], NULL, 10);
    GError *error = NULL;
    GInetAddress *address = g_inet_address_new_from_string("127.0.0.1");
    /* Port 0 lets the system choose a free port, which is read back below for the media URIs. */
    GUPnPContext *context = gupnp_context_new_full("lo", address, 0, GSSDP_UDA_VERSION_1_0, &error);
    g_object_unref(address);
    if (context == NULL) {
        fprintf(stderr, "no context: %s\n", error->message);
        return 1;
    }
    char *description = g_build_filename(argv[1], "description.xml", NULL);
    GUPnPRootDevice *device = gupnp_root_device_new(context, description, argv[1], &error);
    g_free(description);
    if (device == NULL) {
        fprintf(stderr, "no device: %s\n", error->message);
        return 1;
    }
    /* on_browse gets this string as its user data on each call, so it stays allocated for as long
       as the process runs. */
    char *host = g_strdup_printf("%s:%u", gssdp_client_get_host_ip(GSSDP_CLIENT(context)), gupnp_context_get_port(context));
    GUPnPServiceInfo *service = gupnp_device_info_get_service(GUPNP_DEVICE_INFO(device), CONTENT_DIRECTORY);
    /* The part after "::" limits a handler to the action of that name. */
    g_signal_connect(service, "action-invoked::Browse", G_CALLBACK(on_browse), host);
    g_signal_connect(service, "action-invoked::GetSystemUpdateID", G_CALLBACK(on_simple), "Id");
    g_signal_connect(service, "action-invoked::GetSearchCapabilities", G_CALLBACK(on_simple), "SearchCaps");
    g_signal_connect(service, "action-invoked::GetSortCapabilities", G_CALLBACK(on_simple), "SortCaps");
    /* The handlers are connected before the device is announced, so a client that reacts at once
       already finds them. */
    gupnp_root_device_set_available(device, TRUE);
    printf("%s\n", gupnp_device_info_get_location(GUPNP_DEVICE_INFO(device)));
    /* Output to a pipe is held in a buffer, and the loop below does not return to let exit flush
       it; without this a waiting script would not see the URL. */
    fflush(stdout);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
