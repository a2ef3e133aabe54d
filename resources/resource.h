//{{NO_DEPENDENCIES}}
// Resource ids of Frostmantle.rc, shared by the resource script and the library's sources.
//

// String table
#define IDS_LIBDESCRIPTION              1
// IDS_ ids are keys into the module's string table, read through GetString. Each value must match
// the entry of the same name in the resource script, because the compiled table is looked up by
// number alone.
#define IDS_AUTHOR                      2
#define IDS_CLASS_NAME                  3
#define IDS_PARAMS                      4
// IDS_SPIN labels both the shared track-view group and each particle object's item in it. The
// lookup of those nodes goes by class id, so changing this text changes only what the track view
// shows.
#define IDS_SPIN                        5
#define IDS_INFLATE                     6
#define IDS_RELAX                       7
#define IDS_DIRECTIONAL                 8
#define IDS_MESHLIST                    9
// Labels the particle block's "resolution" parameter, an animatable int from 16 to 10000 with a
// default of 64.
#define IDS_RESOLUTION                  10
#define IDS_RELAX2                      11
#define IDS_LIST                        12
// Labels the "occluded" checkbox parameter, whose value makes BuildMesh choose occluded or layered
// generation.
#define IDS_OCCLUDED                    13
#define IDS_WIDTH                       14
#define IDS_HEIGHT                      15
#define IDS_FLAKES                      16
#define IDS_COLLISIONS                  17
#define IDS_SIMULATION                  18
#define IDS_OVERALL                     19
#define IDS_PERLIN_NOISE                20
#define IDS_DOTS_NOISE                  21
#define IDS_HOW_TO_USE                  23
#define IDS_ICICLE                      24
#define IDS_MESHER                      25
#define IDS_FASTSNOW                    26
#define IDS_SNOWNOISE                   27
// Title of the particle block, given together with the IDD_PARTICLES template in its description.
#define IDS_PARTICLES                   28
#define IDS_PARTICLES_TO_FLAKES         29
#define IDS_TREAD_MARK                  30
#define IDS_FLUFFY_SNOW                 31
#define IDS_SNOW_SAINT                  32
#define IDS_SNOW_SCULPT                 33
#define IDS_PRERELAX                    34
#define IDS_ITERS                       35
#define IDS_STRENGTH                    36
#define IDS_SCALE                       37
#define IDS_SHARPNESS                   38
#define IDS_DISPLAYICON                 39
#define IDS_ICONSIZE                    40
#define IDS_THICKNESS                   41
#define IDS_SIZE                        42
#define IDS_GAUSSIAN                    43
#define IDS_THRESHOLD                   44
#define IDS_ANGLETHRESHOLD              45
#define IDS_MELT                        46
#define IDS_SUBDIVISION                 47
#define IDS_CLEARSMG                    48
#define IDS_HEIGHTRATIO                 49
#define IDS_DENSITY                     50
#define IDS_GRAVITY                     51
#define IDS_GLOBALSPEED                 52
#define IDS_POS_VAR_X                   53
#define IDS_POS_VAR_Y                   54
#define IDS_POS_VAR_Z                   55
#define IDS_SPEED_VAR_X                 56
#define IDS_SPEED_VAR_Y                 57
#define IDS_SPEED_VAR_Z                 58
#define IDS_LOOKAT                      59
#define IDS_LOOKATNODE                  60
#define IDS_VARIATION                   61
#define IDS_NUMBEROFMATIDS              62
#define IDS_CACHECOLLISION              63
#define IDS_CLICKABLE                   64
#define IDS_PERLIN_SCALE                65
#define IDS_PERLIN_SCALE_1              66
#define IDS_PERLIN_SCALE_2              67
#define IDS_PERLIN_SCALE_3              68
#define IDS_PERLIN_SCALE_4              69
#define IDS_DOTS_SCALE                  70
#define IDS_DOTS_SCALE_1                71
#define IDS_DOTS_SCALE_2                72
#define IDS_DOTS_SCALE_3                73
#define IDS_DOTS_SCALE_4                74
#define IDS_PERLIN_STRENGTH             75
#define IDS_PERLIN_STRENGTH_1           76
#define IDS_PERLIN_STRENGTH_2           77
#define IDS_PERLIN_STRENGTH_3           78
#define IDS_PERLIN_STRENGTH_4           79
#define IDS_DOTS_STRENGTH               80
#define IDS_DOTS_STRENGTH_1             81
#define IDS_DOTS_STRENGTH_2             82
#define IDS_DOTS_STRENGTH_3             83
#define IDS_DOTS_STRENGTH_4             84
#define IDS_CLEARSTRENGTH               85
#define IDS_MASKMAP                     86
#define IDS_BRUSHSEL                    87
#define IDS_GLOBALSTRENGTH              88
#define IDS_BRUSHSTRENGTH               89
#define IDS_ERASESTRENGTH               90
#define IDS_AFFECTVCS                   91
#define IDS_DISPLAYVCS                  92
#define IDS_VERTCOLORRANGE              93

// Rollout templates (one per rollout; each class adds its controls and their IDC_ ids)
#define IDD_MESHER                      101
// IDD_ ids name dialog templates, one per rollout; the controls inside each template are found by
// the IDC_ ids further down.
#define IDD_FLUFFY_SNOW                 102
#define IDD_TRACK                       103
// Template of the particle rollout. The test finds the opened rollout by searching for the child
// that carries the class's list control id.
#define IDD_PARTICLES                   104
#define IDD_ICICLE                      105
#define IDD_FLAKES_SIMULATION           106
#define IDD_FLAKES_COLLISIONS           107
#define IDD_FLAKES_FLAKES               108
#define IDD_PARTICLE_TO_FLAKE           109
#define IDD_PAINT_BRUSH                 110
#define IDD_FAST_SNOW                   111
#define IDD_SNOW_NOISE_OVERALL          112
#define IDD_SNOW_NOISE_PERLIN           113
#define IDD_SNOW_NOISE_DOTS             114
#define IDD_SCULPT_BRUSH                115
#define IDD_SCULPT_BRUSH_HELP           116
#define IDD_PAINT_BRUSH_HELP            117

// Mesher rollout (IDD_MESHER)
#define IDC_MESHER_LIST                 1500
// The mesher's list, pick and remove controls are the three ids the node-list test drives for the
// mesher row.
#define IDC_MESHER_PICK                 1501
#define IDC_MESHER_REMOVE               1502
#define IDC_MESHER_RESOLUTION           1503
#define IDC_MESHER_RESOLUTION_SPIN      1504
#define IDC_MESHER_RELAX                1507
#define IDC_MESHER_RELAX_SPIN           1508
#define IDC_MESHER_THICKNESS            1509
#define IDC_MESHER_THICKNESS_SPIN       1510
#define IDC_MESHER_SIZE                 1511
#define IDC_MESHER_SIZE_SPIN            1512
#define IDC_MESHER_GAUSSIAN             1513
#define IDC_MESHER_GAUSSIAN_SPIN        1514
#define IDC_MESHER_THRESHOLD            1515
#define IDC_MESHER_THRESHOLD_SPIN       1516
#define IDC_MESHER_SHOW_ICON            1517
#define IDC_MESHER_ICON_SIZE            1518
#define IDC_MESHER_ICON_SIZE_SPIN       1519

// Particles rollout (IDD_PARTICLES)
#define IDC_PARTICLES_LIST              1640
// The particle rollout's controls form one block of ids, handed to the block description: list,
// pick and remove for the source list, then the resolution edit and spinner, the occluded checkbox
// and the icon controls. GetDlgItem finds a control by id within its own dialog, so ids only need
// to be unique per template.
#define IDC_PARTICLES_PICK              1641
#define IDC_PARTICLES_REMOVE            1642
#define IDC_PARTICLES_RESOLUTION        1643
#define IDC_PARTICLES_RESOLUTION_SPIN   1644
// A single checkbox bound to pb_occluded, whose default is on.
#define IDC_PARTICLES_OCCLUDED          1645
#define IDC_PARTICLES_SHOW_ICON         1646
#define IDC_PARTICLES_ICON_SIZE         1647
#define IDC_PARTICLES_ICON_SIZE_SPIN    1648

// Next default values for new objects
//
#ifdef APSTUDIO_INVOKED
#ifndef APSTUDIO_READONLY_SYMBOLS
#define _APS_NEXT_RESOURCE_VALUE        118
// The _APS_NEXT_ values are the resource editor's counters for the next ids it hands out, and they
// are read only when the editor parses this header. The resource counter, 118, sits one above the
// highest IDD_ id, 117. The symbol counter, 94, sits one above the highest IDS_ id, 93.
#define _APS_NEXT_COMMAND_VALUE         40001
#define _APS_NEXT_CONTROL_VALUE         1001
#define _APS_NEXT_SYMED_VALUE           94
#endif
#endif
