#include "particles/RFParticleObject.h"

#include "core/ParticleGenerators.h"
#include "resource.h"
#include "sdk/viewport.h"

ClassDesc2* GetRFParticleObjectDesc() {
    static RFParticleObjectClassDesc desc;
    return &desc;
}

namespace {

RFParticleObjectCreateCallBack particleCreateCB;

constexpr ObjectIconStyle kParticlesIcon = {.r = 0.768f,
                                            .g = 0.686f,
                                            .b = 1.0f,
                                            .displayIconId = RFParticleObject::pb_displayIcon,
                                            .iconSizeId = RFParticleObject::pb_iconSize,
                                            .label = IconLabel::Particles};

// clang-format off
ParamBlockDesc2 particle_param_blk(
    0, L"params", 0, GetRFParticleObjectDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP,
    0,  // reference 0
    1, 0, IDD_PARTICLES, IDS_PARTICLES, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    RFParticleObject::pb_nodeList, L"nodeList", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE | P_NO_INIT, IDS_LIST,
        p_ui, 0, TYPE_NODELISTBOX, IDC_PARTICLES_LIST, IDC_PARTICLES_PICK, 0, IDC_PARTICLES_REMOVE,
        p_end,
    RFParticleObject::pb_resolution, L"resolution", TYPE_INT, P_ANIMATABLE, IDS_RESOLUTION,
        p_default, 64,
        p_range, 16, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_PARTICLES_RESOLUTION, IDC_PARTICLES_RESOLUTION_SPIN, 1,
        p_end,
    RFParticleObject::pb_occluded, L"occluded", TYPE_BOOL, 0, IDS_OCCLUDED,
        p_default, TRUE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_PARTICLES_OCCLUDED,
        p_end,
    RFParticleObject::pb_displayIcon, L"displayIcon", TYPE_BOOL, 0, IDS_DISPLAYICON,
        p_default, TRUE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_PARTICLES_SHOW_ICON,
        p_end,
    RFParticleObject::pb_iconSize, L"iconsize", TYPE_FLOAT, P_ANIMATABLE, IDS_ICONSIZE,
        p_default, 20.0f,
        p_range, 0.0f, 999999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_UNIVERSE, IDC_PARTICLES_ICON_SIZE, IDC_PARTICLES_ICON_SIZE_SPIN, 0.1f,
        p_end,
    p_end);
// clang-format on

// The library's group under the host's global tracks, or NULL when the host has no global tracks.
ITrackViewNode* GlobalTracks() {
    ITrackViewNode* root = GetCOREInterface()->GetTrackViewRootNode();
    return root ? root->GetNode(GLOBAL_TRACKS_TV_CLASS_ID) : NULL;
}

}  // namespace

// ---- the object --------------------------------------------------------------------------------------
RFParticleObject::RFParticleObject() : SnowObjectBase(GetRFParticleObjectDesc(), &kParticlesIcon) {
    nodeNotify = new RfparticleNodeNotify(this);
}

RFParticleObject::~RFParticleObject() {
    // Not left behind in the host's list should the panel never close (the object deleted while open).
    GetCOREInterface()->UnRegisterRedrawViewsCallback(&visualizer);
    if (trackNode && nodeNotify) {
        ITrackViewNode* root = GetCOREInterface()->GetTrackViewRootNode();
        ITrackViewNode* global = root ? root->GetNode(GLOBAL_TRACKS_TV_CLASS_ID) : NULL;
        if (global) {
            ITrackViewNode* group = global->GetNode(PARTICLES_TV_GROUP_CLASS_ID);
            if (!group) group = root;
            for (int i = 0; i < group->NumItems(); ++i) {
                if (group->GetNode(i) != trackNode) continue;
                trackNode->UnRegisterTVNodeNotify(nodeNotify);
                group->RemoveItem(i);
                break;
            }
        }
    }
    delete nodeNotify;
}

void RFParticleObject::GetClassName(MSTR& s, bool /*localized*/) const {
    s = L"RF Particles";
}

void RFParticleObject::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SnowObjectBase::BeginEditParams(ip, flags, prev);
    visualizer.mesh = &mesh;
    ip->RegisterRedrawViewsCallback(&visualizer);
}

void RFParticleObject::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    SnowObjectBase::EndEditParams(ip, flags, next);
    ip->UnRegisterRedrawViewsCallback(&visualizer);
}

RefTargetHandle RFParticleObject::Clone(RemapDir& remap) {
    return CloneAs(this, remap);
}

CreateMouseCallBack* RFParticleObject::GetCreateMouseCallBack() {
    particleCreateCB.ob = this;
    return &particleCreateCB;
}

const MCHAR* RFParticleObject::GetObjectName(bool /*localized*/) const {
    return L"RF_Particles";
}

void RFParticleObject::WatchOwnNode() {
    ITrackViewNode* global = GlobalTracks();
    if (!global) return;
    ITrackViewNode* group = global->GetNode(PARTICLES_TV_GROUP_CLASS_ID);
    if (!group) {
        group = CreateITrackViewNode(TRUE);
        global->AddNode(group, GetString(IDS_SPIN), PARTICLES_TV_GROUP_CLASS_ID, TVNODE_APPEND);
    }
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
    ivalid = FOREVER;
    int resolution = 0, occluded = 0;
    pblock2->GetValue(pb_resolution, t, resolution, ivalid);
    pblock2->GetValue(pb_occluded, t, occluded, ivalid);

    const int count = pblock2->Count(pb_nodeList);
    if (count < 1) return;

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
    if (message == REFMSG_CHANGE || message == REFMSG_MOUSE_CYCLE_COMPLETED) object->ivalid = NEVER;
    return REF_SUCCEED;
}

// ---- dots in the viewport ----------------------------------------------------------------------------
void VisualizeParticlesCallback::proc(Interface* ip) {
    if (!mesh) return;
    GraphicsWindow* gw = ip->GetActiveViewExp().getGW();
    const DWORD limits = gw->getRndLimits();
    gw->setRndLimits((limits & ~GW_Z_BUFFER) | GW_WIREFRAME | GW_EDGES_ONLY);
    const Matrix3 saved = gw->getTransform();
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
