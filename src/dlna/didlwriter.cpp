/*
 * Builds one DIDL-Lite document as a libxml2 tree, partly through GUPnP-AV's setters and partly by
 * writing nodes and attributes directly where those setters do not give the form players need. The
 * constructor opens the document and declares the extra namespaces, addContainer() and addItem()
 * append in call order, and text() turns the result into a string. The writer object owns the tree
 * for the whole life of a DidlWriter; what the add methods release are just their own references.
 */
#include "dlna/didlwriter.h"

// GLib's headers name struct members "signals", which Qt defines as a word.
#pragma push_macro("signals")
#undef signals
#include <libgupnp-av/gupnp-av.h>
#pragma pop_macro("signals")

namespace {

const char SamsungNamespace[] = "http://www.sec.co.kr/";
const char PvNamespace[] = "http://www.pv.com/pvns/";

// The pointer lives no longer than the byte array. Passing a temporary works because it lasts
// until the end of the full call, and libxml2 copies the text.
const xmlChar *xmlText(const QByteArray &text)
{
    return reinterpret_cast<const xmlChar *>(text.constData());
}

} // namespace

DidlWriter::DidlWriter()
    : m_pWriter(gupnp_didl_lite_writer_new(nullptr))
{
    // Declared once on the root, where the items' subtitle fields find them.
    xmlNode *pRoot = gupnp_didl_lite_writer_get_xml_node(m_pWriter);
    xmlNewNs(pRoot, BAD_CAST SamsungNamespace, BAD_CAST "sec");
    xmlNewNs(pRoot, BAD_CAST PvNamespace, BAD_CAST "pv");
}

DidlWriter::~DidlWriter()
{
    g_object_unref(m_pWriter);
}

QString DidlWriter::duration(double dSeconds)
{
    const qint64 iMs = qRound64(qMax(0.0, dSeconds) * 1000);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(iMs / 3600000)
        .arg(iMs / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(iMs / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(iMs % 1000, 3, 10, QLatin1Char('0'));
}

void DidlWriter::addContainer(const QString &sId, const QString &sParentId, const QString &sTitle, int iChildCount)
{
    GUPnPDIDLLiteContainer *pContainer = gupnp_didl_lite_writer_add_container(m_pWriter);
    auto *pObject = GUPNP_DIDL_LITE_OBJECT(pContainer);
    gupnp_didl_lite_object_set_id(pObject, sId.toUtf8().constData());
    gupnp_didl_lite_object_set_parent_id(pObject, sParentId.toUtf8().constData());
    gupnp_didl_lite_object_set_restricted(pObject, TRUE);
    gupnp_didl_lite_object_set_title(pObject, sTitle.toUtf8().constData());
    gupnp_didl_lite_object_set_upnp_class(pObject, "object.container.storageFolder");
    gupnp_didl_lite_container_set_searchable(pContainer, FALSE);
    if (iChildCount >= 0)
        gupnp_didl_lite_container_set_child_count(pContainer, iChildCount);
    // Gives up this method's reference alone; the container's XML stays in the writer's document.
    g_object_unref(pContainer);
}

// Fills the item in place: general fields, poster, position, the video's resource, then the
// subtitles. The video's resource is added ahead of the subtitle resources, so a player that takes
// the first one gets the video.
void DidlWriter::addItem(const Item &item)
{
    GUPnPDIDLLiteItem *pItem = gupnp_didl_lite_writer_add_item(m_pWriter);
    auto *pObject = GUPNP_DIDL_LITE_OBJECT(pItem);
    gupnp_didl_lite_object_set_id(pObject, item.sId.toUtf8().constData());
    gupnp_didl_lite_object_set_parent_id(pObject, item.sParentId.toUtf8().constData());
    gupnp_didl_lite_object_set_restricted(pObject, TRUE);
    gupnp_didl_lite_object_set_title(pObject, item.sTitle.toUtf8().constData());
    gupnp_didl_lite_object_set_upnp_class(pObject, item.sUpnpClass.toUtf8().constData());
    xmlNode *pNode = gupnp_didl_lite_object_get_xml_node(pObject);

    if (!item.sPosterUri.isEmpty()) {
        // The setter returns no node, so the loop below has to search the item's children for the
        // element it made.
        gupnp_didl_lite_object_set_album_art(pObject, item.sPosterUri.toUtf8().constData());
        // The art's profile, as DLNA players look for it.
        for (xmlNode *pChild = pNode->children; pChild; pChild = pChild->next) {
            if (pChild->type == XML_ELEMENT_NODE && xmlStrcmp(pChild->name, BAD_CAST "albumArtURI") == 0)
                xmlSetNsProp(pChild, gupnp_didl_lite_object_get_dlna_namespace(pObject), BAD_CAST "profileID",
                             BAD_CAST "JPEG_TN");
        }
    }
    // 0 is a real position and is written; only a negative one means never played. xmlNewTextChild
    // also escapes its text, which matters for the addresses below.
    if (item.dPosition >= 0) {
        xmlNewTextChild(pNode, gupnp_didl_lite_object_get_upnp_namespace(pObject), BAD_CAST "lastPlaybackPosition",
                        xmlText(duration(item.dPosition).toUtf8()));
    }

    const Resource &video = item.video;
    GUPnPDIDLLiteResource *pResource = gupnp_didl_lite_object_add_resource(pObject);
    gupnp_didl_lite_resource_set_uri(pResource, video.sUri.toUtf8().constData());
    if (video.iSize >= 0)
        gupnp_didl_lite_resource_set_size64(pResource, video.iSize);
    // Both sides must be known, as the resolution is written as one width-by-height value.
    if (video.iWidth > 0 && video.iHeight > 0) {
        gupnp_didl_lite_resource_set_width(pResource, video.iWidth);
        gupnp_didl_lite_resource_set_height(pResource, video.iHeight);
    }
    xmlNode *pResourceNode = gupnp_didl_lite_resource_get_xml_node(pResource);
    // Written as given: GUPnP-AV's own form would leave out the DLNA flags.
    xmlSetProp(pResourceNode, BAD_CAST "protocolInfo", xmlText(video.sProtocolInfo.toUtf8()));
    if (video.dDuration > 0)
        xmlSetProp(pResourceNode, BAD_CAST "duration", xmlText(duration(video.dDuration).toUtf8()));
    if (!item.subtitles.isEmpty()) {
        // These attributes hold a single subtitle, so the first in the list is used; the others
        // are still offered below.
        const Subtitle &first = item.subtitles.constFirst();
        xmlNs *pPv = xmlSearchNsByHref(pResourceNode->doc, xmlDocGetRootElement(pResourceNode->doc), BAD_CAST PvNamespace);
        xmlSetNsProp(pResourceNode, pPv, BAD_CAST "subtitleFileUri", xmlText(first.sUri.toUtf8()));
        xmlSetNsProp(pResourceNode, pPv, BAD_CAST "subtitleFileType", xmlText(first.sFormat.toUtf8()));
    }
    g_object_unref(pResource);

    // Looked up by its address from the root, where the constructor declared it, so the prefix is
    // not repeated on each item.
    xmlNs *pSamsung = xmlSearchNsByHref(pNode->doc, xmlDocGetRootElement(pNode->doc), BAD_CAST SamsungNamespace);
    for (const Subtitle &subtitle : item.subtitles) {
        // Each subtitle is written twice, as a caption element and as a resource of its own, since
        // players differ in which they read.
        xmlNode *pCaption = xmlNewTextChild(pNode, pSamsung, BAD_CAST "CaptionInfoEx", xmlText(subtitle.sUri.toUtf8()));
        xmlSetNsProp(pCaption, pSamsung, BAD_CAST "type", xmlText(subtitle.sFormat.toUtf8()));
        GUPnPDIDLLiteResource *pText = gupnp_didl_lite_object_add_resource(pObject);
        gupnp_didl_lite_resource_set_uri(pText, subtitle.sUri.toUtf8().constData());
        const QByteArray mime = subtitle.sFormat == QLatin1String("vtt") ? "text/vtt" : "text/srt";
        xmlSetProp(gupnp_didl_lite_resource_get_xml_node(pText), BAD_CAST "protocolInfo",
                   xmlText("http-get:*:" + mime + ":*"));
        g_object_unref(pText);
    }
    g_object_unref(pItem);
}

QString DidlWriter::text() const
{
    // The string belongs to the caller and comes from GLib, so it is copied into a QString and
    // released with g_free.
    char *pText = gupnp_didl_lite_writer_get_string(m_pWriter);
    const QString sText = QString::fromUtf8(pText);
    g_free(pText);
    return sText;
}
