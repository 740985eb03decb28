<article class="card">
  <div class="card-body"><slot></slot></div>
</article>
<style>
.card {
  background: #fffdf8;
  border: 1px solid #d8d1c2;
  border-left: 6px solid #e8b04a;
  border-radius: 6px;
  padding: 1.2rem 1.4rem;
  box-shadow: 0 1px 2px rgba(31, 28, 23, 0.08);
}
.card-body { font-size: 0.98rem; }
@media (max-width: 640px) {
  .card { padding: 1rem; }
}
</style>
