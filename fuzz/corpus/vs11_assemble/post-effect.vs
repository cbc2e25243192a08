vs.1.1
rcp r0.y, c2.y
rcp r0.xzw, c2.x
mul r0.xy, v0.xy, r0.xy
mov r0.z, v0.z
mov r0.w, c0.z
mov oPos, r0
add r0, v1.xy, -c1.xy
mov oT0.xy, r0
add r0, v1.xy, c1.xy
mov oT1.xy, r0
add r0, v1.xy, -c1.zw
mov oT2.xy, r0
add r0, v1.xy, c1.zw
mov oT3.xy, r0
