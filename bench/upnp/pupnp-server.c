/*
 * A minimal MediaServer on pupnp (libupnp 1.8), for bench/upnp-libraries.sh.
 * Its ContentDirectory holds ITEMS generated video items in the root
 * container "0"; Browse answers one page of them as DIDL-Lite, built with the
 * library's own XML DOM (ixml). The library calls on_action on the threads of
 * its own pool; this program's main thread only waits for SIGTERM.
 *
 * Usage: pupnp-server FOLDER ITEMS    (FOLDER holds description.xml)
 * Prints the description's URL once the device is announced on lo.
 */
#include <upnp/ixml.h>
#include <upnp/upnp.h>
#include <upnp/upnptools.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* UpnpAddToActionResponse writes this type into each response as the namespace of the action's
   element. */
#define CONTENT_DIRECTORY "urn:schemas-upnp-org:service:ContentDirectory:1"

/* Both variables are filled in main before the device is registered and only read afterwards, so
   the pool's threads share them without a lock. */
static unsigned item_count;
static char host[64];

/* The text of the first element NAME in the request, or "". */
static const char *argument(IXML_Document *request, const char *name)
{
    const char *value = "";
    IXML_NodeList *nodes = ixmlDocument_getElementsByTagName(request, name);
    if (nodes != NULL) {
        /* An element's text is a child node of its own. An empty element has no child, and value
           then stays "", as it does for an element that is absent. */
        IXML_Node *text = ixmlNode_getFirstChild(ixmlNodeList_item(nodes, 0));
        if (text != NULL && ixmlNode_getNodeValue(text) != NULL)
            value = ixmlNode_getNodeValue(text);
        /* This frees the list but not the nodes it refers to. The returned text belongs to the
           request's document: it is valid as long as the request is, and the caller must not free
           it. */
        ixmlNodeList_free(nodes);
    }
    return value;
}

/* Creates an element, with a text node inside unless text is NULL, and appends it to parent, so
   the order of calls is the order in the output. The document owns the result; it is returned only
   so that the caller can add attributes or children. */
static IXML_Element *add_element(IXML_Document *doc, IXML_Element *parent, const char *name, const char *text)
{
    IXML_Element *element = ixmlDocument_createElement(doc, name);
    /* The node functions take the generic node, which is embedded in an element as its member n. */
    if (text != NULL)
        ixmlNode_appendChild(&element->n, ixmlDocument_createTextNode(doc, text));
    ixmlNode_appendChild(&parent->n, &element->n);
    return element;
}

/* Adds the root container when container is nonzero, and otherwise the item of this index. Index 7
   gives the id "i7" and the title "Video 00007.mp4"; for the container the index has no effect. */
static void add_object(IXML_Document *doc, IXML_Element *didl, unsigned index, int container)
{
    char id[32], title[64], uri[128];
    IXML_Element *object = add_element(doc, didl, container ? "container" : "item", NULL);
    /* The formats "0" and "root" use no argument, and C allows the extra index to be ignored. */
    snprintf(id, sizeof id, container ? "0" : "i%u", index);
    snprintf(title, sizeof title, container ? "root" : "Video %05u.mp4", index);
    ixmlElement_setAttribute(object, "id", id);
    ixmlElement_setAttribute(object, "parentID", container ? "-1" : "0");
    ixmlElement_setAttribute(object, "restricted", "1");
    add_element(doc, object, "dc:title", title);
    if (container) {
        /* The buffer can be used again because ixmlElement_setAttribute copied the id. */
        snprintf(id, sizeof id, "%u", item_count);
        ixmlElement_setAttribute(object, "childCount", id);
        add_element(doc, object, "upnp:class", "object.container.storageFolder");
        return;
    }
    add_element(doc, object, "upnp:class", "object.item.videoItem");
    snprintf(uri, sizeof uri, "http://%s/media/%u.mp4", host, index);
    IXML_Element *resource = add_element(doc, object, "res", uri);
    ixmlElement_setAttribute(resource, "protocolInfo", "http-get:*:video/mp4:*");
    ixmlElement_setAttribute(resource, "size", "1048576");
}

/* One page of the root container (or the root itself) as DIDL-Lite text. */
static char *didl_page(int metadata, unsigned start, unsigned requested, unsigned *returned)
{
    /* The document is only scaffolding: it is built, printed to text and freed within this call.
       The caller owns the text and releases it with ixmlFreeDOMString. */
    IXML_Document *doc = ixmlDocument_createDocument();
    IXML_Element *didl = ixmlDocument_createElement(doc, "DIDL-Lite");
    ixmlElement_setAttribute(didl, "xmlns", "urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/");
    /* The prefixes "dc:" and "upnp:" in add_object's element names are plain text to ixml; these
       attributes are what binds them to namespaces for the client's parser. */
    ixmlElement_setAttribute(didl, "xmlns:dc", "http://purl.org/dc/elements/1.1/");
    ixmlElement_setAttribute(didl, "xmlns:upnp", "urn:schemas-upnp-org:metadata-1-0/upnp/");
    ixmlNode_appendChild(&doc->n, &didl->n);
    *returned = 0;
    if (metadata) {
        add_object(doc, didl, 0, 1);
        *returned = 1;
    } else {
        /* A count of 0 asks for everything from start on. With 100 items, start 90 and requested
           25, the sum 115 is above 100, so end is 100 and ten items follow. With start 150, end is
           100 as well and the loop does not run, which leaves *returned at 0. */
        unsigned end = requested == 0 || start + requested > item_count ? item_count : start + requested;
        for (unsigned i = start; i < end; ++i, ++*returned)
            add_object(doc, didl, i, 0);
    }
    /* Printing the element instead of the document leaves out the XML declaration, as this text
       becomes the value of an argument inside another XML document. */
    char *text = ixmlNodetoString(&didl->n);
    ixmlDocument_free(doc);
    return text;
}

/* Several pool threads can be in here at once, so the work is kept in local variables and in the
   request itself. The outcome goes back through the request's error code and result document; the
   return value is 0 on every path. */
static int on_action(Upnp_EventType type, const void *event, void *cookie)
{
    (void)cookie;
    /* The library reports other events, such as subscription requests, through the same callback. */
    if (type != UPNP_CONTROL_ACTION_REQUEST)
        return 0;
    /* The event arrives as const, but the answer is written into this same object. */
    UpnpActionRequest *request = (UpnpActionRequest *)event;
    const char *name = UpnpActionRequest_get_ActionName_cstr(request);
    IXML_Document *in = UpnpActionRequest_get_ActionRequest(request);
    /* The first UpnpAddToActionResponse creates the document because this is NULL; later calls
       append to it, so the arguments keep the order of the calls. */
    IXML_Document *out = NULL;
    if (strcmp(name, "Browse") == 0) {
        /* A request without an ObjectID reads as "" and so gets 701 too. */
        if (strcmp(argument(in, "ObjectID"), "0") != 0) {
            UpnpActionRequest_set_ErrCode(request, 701);
            UpnpActionRequest_strcpy_ErrStr(request, "No such object");
            return 0;
        }
        int metadata = strcmp(argument(in, "BrowseFlag"), "BrowseMetadata") == 0;
        unsigned returned;
        /* A missing number reads as "", which strtoul turns into 0: the page then starts at the
           first item, or has no limit. */
        char *didl = didl_page(metadata, (unsigned)strtoul(argument(in, "StartingIndex"), NULL, 10),
                               (unsigned)strtoul(argument(in, "RequestedCount"), NULL, 10), &returned);
        /* Room for the ten digits of 4294967295 and the terminator. */
        char number[16], total[16];
        snprintf(number, sizeof number, "%u", returned);
        snprintf(total, sizeof total, "%u", metadata ? 1 : item_count);
        UpnpAddToActionResponse(&out, name, CONTENT_DIRECTORY, "Result", didl);
        UpnpAddToActionResponse(&out, name, CONTENT_DIRECTORY, "NumberReturned", number);
        UpnpAddToActionResponse(&out, name, CONTENT_DIRECTORY, "TotalMatches", total);
        UpnpAddToActionResponse(&out, name, CONTENT_DIRECTORY, "UpdateID", "1");
        /* The response holds its own copy of the text by now. */
        ixmlFreeDOMString(didl);
    } else if (strcmp(name, "GetSystemUpdateID") == 0) {
        UpnpAddToActionResponse(&out, name, CONTENT_DIRECTORY, "Id", "1");
    } else if (strcmp(name, "GetSearchCapabilities") == 0) {
        UpnpAddToActionResponse(&out, name, CONTENT_DIRECTORY, "SearchCaps", "");
    } else if (strcmp(name, "GetSortCapabilities") == 0) {
        UpnpAddToActionResponse(&out, name, CONTENT_DIRECTORY, "SortCaps", "");
    } else {
        UpnpActionRequest_set_ErrCode(request, 401);
        UpnpActionRequest_strcpy_ErrStr(request, "Invalid Action");
        return 0;
    }
    /* The library takes over the document and frees it once the answer is sent, so it is not freed
       here. */
    UpnpActionRequest_set_ActionResult(request, out);
    UpnpActionRequest_set_ErrCode(request, UPNP_E_SUCCESS);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s FOLDER ITEMS\n", argv[0]);
        return 2;
    }
    item_count = (unsigned)strtoul(argv[2], NULL, 10);
    /* The same set is blocked and later waited for: sigwait needs its signals blocked, or their
       default action would end the process without the cleanup below. */
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    /* Blocked before the library starts its threads, so that they inherit it. */
    pthread_sigmask(SIG_BLOCK, &stop, NULL);
    /* UpnpInit2 takes an interface name but passes over loopback ones, so
     * the address form is the one that can stay on lo. */
    int status = UpnpInit("127.0.0.1", 0);
    if (status != UPNP_E_SUCCESS) {
        fprintf(stderr, "UpnpInit: %s\n", UpnpGetErrorMessage(status));
        return 1;
    }
    /* The port is known only once UpnpInit has chosen it, and the text must be complete before
       registration, as on_action may run from then on. */
    snprintf(host, sizeof host, "%s:%u", UpnpGetServerIpAddress(), UpnpGetServerPort());
    char url[128];
    snprintf(url, sizeof url, "http://%s/description.xml", host);
    UpnpDevice_Handle device;
    /* The order matters: registering fetches the description from url, so the web server must
       already have its folder, and only a registered device can be advertised. The first failure
       ends the chain and leaves its code in status. The advertisement is valid for 1800 seconds. */
    if ((status = UpnpSetWebServerRootDir(argv[1])) != UPNP_E_SUCCESS
        || (status = UpnpRegisterRootDevice(url, on_action, NULL, &device)) != UPNP_E_SUCCESS
        || (status = UpnpSendAdvertisement(device, 1800)) != UPNP_E_SUCCESS) {
        fprintf(stderr, "%s\n", UpnpGetErrorMessage(status));
        UpnpFinish();
        return 1;
    }
    printf("%s\n", url);
    /* Output to a pipe would otherwise stay in the buffer while the program waits below. */
    fflush(stdout);
    int signal_number;
    sigwait(&stop, &signal_number);
    /* Unregistering tells the network that the device is leaving, which needs the library still
       running. */
    UpnpUnRegisterRootDevice(device);
    UpnpFinish();
    return 0;
}
