/*
 * Builds the "RF Particles" object on the host's side: its parameter block (source list,
 * resolution, occluded, icon), the particle rebuild, a track-view item that marks the particles
 * stale when the object's node changes, and a redraw callback that draws them as dots. BuildMesh
 * looks for the object's node whenever it has sources and no node yet, and once found hands it to
 * the visualizer and hangs its transform controller under a shared track-view group. The notify on
 * that item sets the object's validity to NEVER. The visualizer's mesh pointer is set in
 * BeginEditParams and its registration lasts until EndEditParams or the destructor.
 */
#include "particles/RFParticleObject.h"

#include "core/ParticleGenerators.h"
#include "resource.h"
#include "sdk/viewport.h"

// Returns the descriptor the registry lists this class under; the block below passes this same
// getter to its header.
ClassDesc2* GetRFParticleObjectDesc() {
    return RFParticleObject::Descriptor();
}

namespace {

// clang-format off
ParamBlockDesc2 particle_param_blk(
    SNOW_BLOCK_HEADER(GetRFParticleObjectDesc()),
    1, 0, IDD_PARTICLES, IDS_PARTICLES, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    SNOW_OBJECT_NODE_LIST(RFParticleObject::pb_nodeList, 0,
        IDC_PARTICLES_LIST, IDC_PARTICLES_PICK, IDC_PARTICLES_REMOVE),
    RFParticleObject::pb_resolution, L"resolution", TYPE_INT, P_ANIMATABLE, IDS_RESOLUTION,
        p_default, 64,
        p_range, 16, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_PARTICLES_RESOLUTION, IDC_PARTICLES_RESOLUTION_SPIN, 1,
        p_end,
    RFParticleObject::pb_occluded, L"occluded", TYPE_BOOL, 0, IDS_OCCLUDED,
        p_default, TRUE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_PARTICLES_OCCLUDED,
        p_end,
    SNOW_OBJECT_ICON_PARAMS(RFParticleObject::pb_displayIcon, RFParticleObject::pb_iconSize,
        IDC_PARTICLES_SHOW_ICON, IDC_PARTICLES_ICON_SIZE, IDC_PARTICLES_ICON_SIZE_SPIN),
    p_end);
// clang-format on

// The library's group under the host's global tracks, or NULL when the host has no global tracks.
ITrackViewNode* GlobalTracks() {
    ITrackViewNode* root = GetCOREInterface()->GetTrackViewRootNode();
    // Looked up by class id only and never created, so a host without global tracks leaves the
    // object unwatched, as WatchOwnNode returns at once.
    return root ? root->GetNode(GLOBAL_TRACKS_TV_CLASS_ID) : NULL;
}

}  // namespace

// ---- the object --------------------------------------------------------------------------------------
RFParticleObject::RFParticleObject() {
    // The object owns the notify, which keeps a pointer back to it; the destructor unregisters it
    // from the track item before deleting it.
    nodeNotify = new RfparticleNodeNotify(this);
}

RFParticleObject::~RFParticleObject() {
    // Not left behind in the host's list should the panel never close (the object deleted while open).
    GetCOREInterface()->UnRegisterRedrawViewsCallback(&visualizer);
    // Only an object that WatchOwnNode gave an item has anything to remove; the lookup repeats
    // GlobalTracks by hand.
    if (trackNode && nodeNotify) {
        ITrackViewNode* root = GetCOREInterface()->GetTrackViewRootNode();
        ITrackViewNode* global = root ? root->GetNode(GLOBAL_TRACKS_TV_CLASS_ID) : NULL;
        if (global) {
            ITrackViewNode* group = global->GetNode(PARTICLES_TV_GROUP_CLASS_ID);
            // If the shared group is gone, the root's children are searched instead; the item is
            // removed only where it is found.
            if (!group) group = root;
            for (int i = 0; i < group->NumItems(); ++i) {
                if (group->GetNode(i) != trackNode) continue;
                // Unregistered before removal so the tree keeps no pointer to the notify deleted
                // below.
                trackNode->UnRegisterTVNodeNotify(nodeNotify);
                group->RemoveItem(i);
                break;
            }
        }
    }
    delete nodeNotify;
}

void RFParticleObject::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SnowObjectBase::BeginEditParams(ip, flags, prev);
    // The mesh is a member, so this pointer stays valid for as long as the object lives.
    visualizer.mesh = &mesh;
    ip->RegisterRedrawViewsCallback(&visualizer);
}

void RFParticleObject::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    SnowObjectBase::EndEditParams(ip, flags, next);
    ip->UnRegisterRedrawViewsCallback(&visualizer);
}

void RFParticleObject::WatchOwnNode() {
    ITrackViewNode* global = GlobalTracks();
    if (!global) return;
    ITrackViewNode* group = global->GetNode(PARTICLES_TV_GROUP_CLASS_ID);
    if (!group) {
        group = CreateITrackViewNode(TRUE);
        // Made once and shared: later particle objects find it by its class id and append their
        // items to it.
        global->AddNode(group, GetString(IDS_SPIN), PARTICLES_TV_GROUP_CLASS_ID, TVNODE_APPEND);
    }
    // One item per object, made on the first call; any further call only appends the controller
    // again.
    if (!trackNode) {
        trackNode = CreateITrackViewNode(TRUE);
        trackNode->HideChildren(TRUE);
        group->AddNode(trackNode, GetString(IDS_SPIN), PARTICLES_TV_ITEM_CLASS_ID, TVNODE_APPEND);
        trackNode->RegisterTVNodeNotify(nodeNotify);
    }
    trackNode->AddController(ownNode->GetTMController(), ownNode->GetName(), PARTICLES_TV_CONTROLLER_CLASS_ID,
                             TVNODE_APPEND);
}

void RFParticleObject::BuildMesh(TimeValue t) {
    mesh.FreeAll();
    // Starts at FOREVER and each parameter read narrows it; source changes never narrow it, so
    // only an animated parameter or the notify's NEVER makes it run out.
    ivalid = FOREVER;
    int resolution = 0, occluded = 0;
    pblock2->GetValue(pb_resolution, t, resolution, ivalid);
    pblock2->GetValue(pb_occluded, t, occluded, ivalid);

    const int count = pblock2->Count(pb_nodeList);
    // With no sources the mesh stays empty, as freed above, and no node lookup takes place.
    if (count < 1) return;

    // A search that finds nothing is retried on the next build; the node is watched once, right
    // after it is found.
    if (!ownNode) {
        FindOwnNode(false);
        if (ownNode) {
            visualizer.node = ownNode;
            WatchOwnNode();
        }
    }

    Mesh merged;
    MergeNodeList(pb_nodeList, count, t, merged);
    if (occluded) {
        GenerateParticlesOccluded(&mesh, &merged, resolution);
    } else {
        GenerateParticlesLayered(&mesh, &merged, resolution);
    }
}

// ---- track-view notify -------------------------------------------------------------------------------
RefResult RfparticleNodeNotify::NotifyRefChanged(const Interval& /*changeInt*/, RefTargetHandle /*hTarget*/,
                                                 PartID& /*partID*/, RefMessage message, BOOL /*propagate*/) {
    // A change and the end of a mouse drag both mark the particles invalid at every time, so the
    // next evaluation rebuilds them in the node's new space.
    if (message == REFMSG_CHANGE || message == REFMSG_MOUSE_CYCLE_COMPLETED) object->ivalid = NEVER;
    return REF_SUCCEED;
}

// ---- dots in the viewport ----------------------------------------------------------------------------
void VisualizeParticlesCallback::proc(Interface* ip) {
    // Nothing is drawn until BeginEditParams has set the mesh.
    if (!mesh) return;
    GraphicsWindow* gw = ip->GetActiveViewExp().getGW();
    const DWORD limits = gw->getRndLimits();
    // Depth testing is turned off so that dots behind surfaces still show; the caller's limits are
    // restored at the end.
    gw->setRndLimits((limits & ~GW_Z_BUFFER) | GW_WIREFRAME | GW_EDGES_ONLY);
    const Matrix3 saved = gw->getTransform();
    // Particles are in object space; the node's object transform places them where the object is,
    // and without a node they are drawn as given.
    if (node) gw->setTransform(node->GetObjectTM(ip->GetTime()));
    gw->setColor(LINE_COLOR, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < mesh->getNumVerts(); ++i) {
        Point3 p = mesh->getVert(i);
        gw->marker(&p, SM_DOT_MRKR);
    }
    gw->setTransform(saved);
    gw->setRndLimits(limits);
    gw->enlargeUpdateRect(NULL);
    gw->updateScreen();
}
